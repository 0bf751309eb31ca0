// Rule versions with their approvals, revocations and removals.
#include <gtest/gtest.h>

#include "vz-core/clock.h"
#include "vz-store/library_rows.h"
#include "vz-store/policies.h"
#include "vz-store/tests/fixture.h"
#include "vz-store/tests/lists_support.h"

namespace vz::store {
namespace {

using testing::expect_ok;
using testing::TestLibrary;

class Policies : public ::testing::Test {
  protected:
    Db& db() { return lib_.db(); }
    std::optional<PolicyRow> current(std::string_view name) {
        return expect_ok(read_policy_with_approval(db(), name));
    }
    std::int64_t approved_at(std::string_view name, std::uint32_t version) {
        auto r = query_one(
            db(), "SELECT approved_at FROM policy_approvals WHERE name = ?1 AND version = ?2",
            {name, version}, first_i64);
        EXPECT_TRUE(r);
        return r ? *r : -1;
    }
    core::TestClock clock_{1'700'000'000'000};
    TestLibrary lib_;
};

TEST_F(Policies, AnEditedRuleWaitsForItsOwnApproval) {
    EXPECT_EQ(expect_ok(save_policy(db(), "flac", "{\"prefer\":\"flac\"}")), 1u);
    expect_ok(approve_policy_version(db(), "flac", 1));
    auto row = current("flac");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->version, 1u);
    EXPECT_TRUE(row->approved);
    EXPECT_EQ(row->created_at, 1'700'000'000'000);
    clock_.advance_ms(10);
    EXPECT_EQ(expect_ok(save_policy(db(), "flac", "{\"prefer\":\"wav\"}")), 2u);
    row = current("flac");
    EXPECT_EQ(row->version, 2u);
    EXPECT_FALSE(row->approved);
    EXPECT_EQ(row->body, "{\"prefer\":\"wav\"}");
    // Approving the older version does not make the current one approved.
    expect_ok(approve_policy_version(db(), "flac", 1));
    EXPECT_FALSE(current("flac")->approved);
    expect_ok(approve_policy_version(db(), "flac", 2));
    EXPECT_TRUE(current("flac")->approved);
}

TEST_F(Policies, RevokingAndApprovingAgain) {
    expect_ok(save_policy(db(), "r", "{}"));
    expect_ok(save_policy(db(), "r", "{\"a\":1}"));
    EXPECT_EQ(expect_ok(revoke_policy_approval(db(), "r")), 0);
    expect_ok(approve_policy_version(db(), "r", 1));
    expect_ok(approve_policy_version(db(), "r", 2));
    clock_.advance_ms(5);
    EXPECT_EQ(expect_ok(revoke_policy_approval(db(), "r")), 2);
    EXPECT_FALSE(current("r")->approved);
    clock_.advance_ms(5);
    EXPECT_EQ(expect_ok(revoke_policy_approval(db(), "r")), 0);
    auto revoked = query_one(db(), "SELECT max(revoked_at) FROM policy_approvals", {}, first_i64);
    ASSERT_TRUE(revoked);
    const std::int64_t first_revoked = *revoked;
    EXPECT_EQ(first_revoked, 1'700'000'000'005);
    expect_ok(approve_policy_version(db(), "r", 2));
    EXPECT_TRUE(current("r")->approved);
    EXPECT_EQ(approved_at("r", 2), 1'700'000'000'010);
}

TEST_F(Policies, AVersionThatDoesNotExistCannotBeApproved) {
    expect_ok(save_policy(db(), "r", "{}"));
    auto r = approve_policy_version(db(), "r", 7);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), StoreErrorKind::Sqlite);
}

TEST_F(Policies, RemovalAndComingBack) {
    EXPECT_FALSE(expect_ok(remove_policy(db(), "never")));
    expect_ok(save_policy(db(), "r", "{\"v\":1}"));
    expect_ok(save_policy(db(), "r", "{\"v\":2}"));
    expect_ok(approve_policy_version(db(), "r", 2));
    EXPECT_TRUE(expect_ok(remove_policy(db(), "r")));
    EXPECT_FALSE(current("r"));
    EXPECT_TRUE(expect_ok(list_current_policies(db())).empty());
    EXPECT_TRUE(expect_ok(policy_exists(db(), "r")));
    EXPECT_FALSE(expect_ok(policy_exists(db(), "never")));
    // The approval went with the removal.
    auto standing = query_one(
        db(), "SELECT count(*) FROM policy_approvals WHERE revoked_at IS NULL", {}, first_i64);
    ASSERT_TRUE(standing);
    EXPECT_EQ(*standing, 0);
    EXPECT_FALSE(expect_ok(remove_policy(db(), "r")));
    // Saving the same body again after a removal makes a new version, unapproved.
    EXPECT_EQ(expect_ok(save_policy(db(), "r", "{\"v\":2}")), 3u);
    auto back = current("r");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->version, 3u);
    EXPECT_FALSE(back->approved);
    EXPECT_EQ(expect_ok(save_policy(db(), "r", "{\"v\":2}")), 3u);
}

TEST_F(Policies, CurrentListByNameInByteOrder) {
    for (const char* name : {"b", "B", "a", "\xC3\xA9", "_"})
        expect_ok(save_policy(db(), name, "{}"));
    expect_ok(save_policy(db(), "b", "{\"x\":1}"));
    auto list = expect_ok(list_current_policies(db()));
    std::vector<std::string> names;
    for (const auto& p : list) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "_", "a", "b", "\xC3\xA9"}));
    EXPECT_EQ(list[3].version, 2u);
}

TEST_F(Policies, AVersionOutOfRangeFailsTheRead) {
    testing::exec(
        db(),
        "INSERT INTO policies (name, version, body, created_at) VALUES ('r', 4294967296, '{}', 0)");
    EXPECT_FALSE(read_policy_with_approval(db(), "r"));
    EXPECT_FALSE(list_current_policies(db()));
}

}  // namespace
}  // namespace vz::store
