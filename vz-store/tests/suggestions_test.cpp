// Stored suggestions, the open review session and the change stamp.
#include <gtest/gtest.h>

#include "vz-core/clock.h"
#include "vz-store/decisions.h"
#include "vz-store/suggestions.h"
#include "vz-store/tests/fixture.h"
#include "vz-store/tests/lists_support.h"

namespace vz::store {
namespace {

using testing::expect_ok;
using testing::TestLibrary;

StoredSuggestion s(std::string kind, std::string subject, std::string action,
                   std::optional<std::string> value = std::nullopt,
                   std::vector<std::int64_t> files = {}) {
    return StoredSuggestion{std::move(kind), std::move(subject), std::move(action),
                            std::move(value), std::move(files)};
}

class Suggestions : public ::testing::Test {
  protected:
    Db& db() { return lib_.db(); }
    TestLibrary lib_;
};

TEST(SuggestionFiles, ParsingKeepsOnlyIds) {
    const std::pair<const char*, std::vector<std::int64_t>> cases[] = {
        {"", {}},
        {"1,2,3", {1, 2, 3}},
        {"3,,x,1", {3, 1}},
        {"+4,-5", {4, -5}},
        {" 6,7 ", {}},
        {"9223372036854775807,9223372036854775808", {9223372036854775807}},
        {"-9223372036854775808", {INT64_MIN}},
        {",", {}},
        {"1,", {1}},
        {"+,-", {}},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_suggestion_files(text), want) << text;
    EXPECT_EQ(suggestion_files_text({3, 1, 2}), "3,1,2");
    EXPECT_EQ(suggestion_files_text({}), "");
}

TEST_F(Suggestions, ReplaceWritesOnlyWhenTheListChanged) {
    EXPECT_FALSE(expect_ok(replace_suggestions(db(), {})));
    const std::vector<StoredSuggestion> list = {s("album", "g2", "accept", "rel", {5, 3}),
                                                s("album", "g1", "keep-both"),
                                                s("versions", "r:1:1", "prefer", "7", {7, 8})};
    EXPECT_TRUE(expect_ok(replace_suggestions(db(), list)));
    auto stored = expect_ok(list_suggestions(db()));
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].subject, "g1");
    EXPECT_TRUE(stored[0].files.empty());
    EXPECT_EQ(stored[1].files, (std::vector<std::int64_t>{5, 3}));
    // The same list in another order, with a duplicate that sorts after it.
    EXPECT_FALSE(expect_ok(replace_suggestions(
        db(), {list[2], s("album", "g1", "keep-both", "zzz"), list[1], list[0]})));
    // The same ids in another order are a change.
    EXPECT_TRUE(expect_ok(
        replace_suggestions(db(), {s("album", "g2", "accept", "rel", {3, 5}), list[1], list[2]})));
    EXPECT_EQ(expect_ok(list_suggestions(db()))[1].files, (std::vector<std::int64_t>{3, 5}));
    EXPECT_TRUE(expect_ok(replace_suggestions(db(), {})));
    EXPECT_TRUE(expect_ok(list_suggestions(db())).empty());
}

TEST_F(Suggestions, OfOneKindAndSubjectTheFirstInOrderStays) {
    EXPECT_TRUE(expect_ok(replace_suggestions(
        db(), {s("album", "g", "keep", "b"), s("album", "g", "keep", std::nullopt, {9}),
               s("album", "g", "accept", "z"), s("album", "g", "keep", "a")})));
    auto stored = expect_ok(list_suggestions(db()));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].action, "accept");
    EXPECT_TRUE(expect_ok(replace_suggestions(
        db(), {s("album", "g", "keep", "b"), s("album", "g", "keep", std::nullopt, {9}),
               s("album", "g", "keep", std::nullopt, {1, 2})})));
    stored = expect_ok(list_suggestions(db()));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].value, std::nullopt);
    EXPECT_EQ(stored[0].files, (std::vector<std::int64_t>{1, 2}));
}

TEST_F(Suggestions, AStoredFilesTextWithJunkReadsBackItsIds) {
    testing::exec(db(),
                  "INSERT INTO suggestions (kind, subject, action, files) VALUES ('album', 'g', "
                  "'keep', '4,,x,2')");
    EXPECT_EQ(expect_ok(list_suggestions(db()))[0].files, (std::vector<std::int64_t>{4, 2}));
}

TEST_F(Suggestions, AsDecisions) {
    EXPECT_TRUE(expect_ok(list_suggestions_as_decisions(db())).empty());
    expect_ok(replace_suggestions(db(), {s("versions", "r:1:2", "prefer", "7", {7, 3})}));
    auto list = expect_ok(list_suggestions_as_decisions(db()));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].decision.id, 0);
    EXPECT_EQ(list[0].decision.at, 0);
    EXPECT_EQ(list[0].decision.actor, "suggested");
    EXPECT_EQ(list[0].decision.batch, std::nullopt);
    EXPECT_EQ(list[0].decision.value, "7");
    EXPECT_EQ(list[0].files, (std::vector<std::int64_t>{7, 3}));
}

TEST_F(Suggestions, OpenReviewSession) {
    EXPECT_FALSE(expect_ok(read_open_review_session(db())));
    const auto run = testing::insert_run(db(), "completed");
    testing::exec(
        db(),
        "INSERT INTO review_sessions (id, run_id, created_at, closed_at) VALUES (1, ?1, 0, 5)",
        {run});
    EXPECT_FALSE(expect_ok(read_open_review_session(db())));
    testing::exec(
        db(), "INSERT INTO review_sessions (id, run_id, created_at) VALUES (2, ?1, 0), (3, ?1, 0)",
        {run});
    EXPECT_EQ(expect_ok(read_open_review_session(db())), 3);
}

TEST_F(Suggestions, ChangeStamp) {
    core::TestClock clock;
    EXPECT_EQ(expect_ok(read_change_stamp(db())), ChangeStamp{});
    expect_ok(record_unbatched_decision(db(), "explicit", "content:1", "accept", "x", std::nullopt,
                                        "user"));
    EXPECT_EQ(expect_ok(read_change_stamp(db())), (ChangeStamp{0, 1, 0, 0}));
    testing::exec(db(), "INSERT INTO contents (id, size) VALUES (1, 1)");
    testing::exec(db(),
                  "INSERT INTO content_sounds (content_id, version, body, heard_at) VALUES (1, 1, "
                  "'{}', 1000)");
    EXPECT_EQ(expect_ok(read_change_stamp(db())), (ChangeStamp{0, 1, 1001, 0}));
    testing::insert_run(db(), "running");
    testing::exec(db(),
                  "INSERT INTO identifications (content_id, identifier, identifier_version, "
                  "corpus) VALUES (1, 'i', 1, 'c')");
    EXPECT_EQ(expect_ok(read_change_stamp(db())), (ChangeStamp{1, 1, 1001, 1}));
}

}  // namespace
}  // namespace vz::store
