// The review decision log: recording with file links, the reads of what is
// in effect, undo by decision, batch and rule, and the batch listings.
#include <gtest/gtest.h>

#include "vz-core/clock.h"
#include "vz-store/decisions.h"
#include "vz-store/tests/fixture.h"
#include "vz-store/tests/lists_support.h"

namespace vz::store {
namespace {

using testing::expect_ok;
using testing::TestLibrary;

class DecisionLog : public ::testing::Test {
  protected:
    Db& db() { return lib_.db(); }
    std::int64_t record(std::string_view action, std::optional<std::string_view> value,
                        std::string_view actor = "user",
                        std::optional<std::string_view> batch = std::nullopt,
                        std::string_view subject = "content:1",
                        std::string_view kind = "explicit") {
        return expect_ok(
            record_decision(db(), kind, subject, action, value, std::nullopt, actor, batch));
    }
    core::TestClock clock_{1'700'000'000'000};
    TestLibrary lib_;
};

TEST_F(DecisionLog, RecordAndReadBack) {
    const auto id = expect_ok(
        record_decision(db(), "album", "g1", "accept", "mbid-1", std::nullopt, "user", "b1"));
    auto d = expect_ok(read_decision(db(), id));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->id, id);
    EXPECT_EQ(d->at, 1'700'000'000'000);
    EXPECT_EQ(d->kind, "album");
    EXPECT_EQ(d->subject, "g1");
    EXPECT_EQ(d->action, "accept");
    EXPECT_EQ(d->value, "mbid-1");
    EXPECT_EQ(d->item_id, std::nullopt);
    EXPECT_EQ(d->actor, "user");
    EXPECT_EQ(d->batch, "b1");
    EXPECT_FALSE(expect_ok(read_decision(db(), id + 100)));
    const auto unbatched = expect_ok(record_unbatched_decision(db(), "album", "g2", "defer",
                                                               std::nullopt, std::nullopt, "user"));
    EXPECT_EQ(expect_ok(read_decision(db(), unbatched))->batch, std::nullopt);
}

TEST_F(DecisionLog, AClockBefore1970RecordsZero) {
    clock_.set_ms(-5'000);
    const auto id = record("accept", "x");
    EXPECT_EQ(expect_ok(read_decision(db(), id))->at, 0);
}

TEST_F(DecisionLog, ATimeStoredAsARealFailsTheRead) {
    testing::exec(db(),
                  "INSERT INTO decisions (id, at, kind, subject, action) VALUES (5, 1.5, 'k', 's', "
                  "'accept')");
    auto d = read_decision(db(), 5);
    ASSERT_FALSE(d);
    ASSERT_NE(d.error().sql(), nullptr);
    EXPECT_EQ(d.error().sql()->kind(), SqlErrorKind::ColumnType);
    EXPECT_FALSE(list_standing_decisions(db()));
}

TEST_F(DecisionLog, RetractWithdrawsUntilTheNextDecision) {
    record("accept", "a");
    record("retract", std::nullopt);
    EXPECT_FALSE(expect_ok(read_latest_decision(db(), "explicit", "content:1")));
    EXPECT_TRUE(expect_ok(list_standing_decisions(db())).empty());
    EXPECT_EQ(expect_ok(list_subject_decisions(db(), "explicit", "content:1")).size(), 2u);
    record("accept", "b");
    auto latest = expect_ok(read_latest_decision(db(), "explicit", "content:1"));
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->value, "b");
}

TEST_F(DecisionLog, TheGreatestIdWinsOverTheGreatestTime) {
    record("accept", "later-time");
    clock_.set_ms(1'600'000'000'000);  // the clock went back
    record("accept", "greater-id");
    EXPECT_EQ(expect_ok(read_latest_decision(db(), "explicit", "content:1"))->value, "greater-id");
}

TEST_F(DecisionLog, StandingListsAndPrefixes) {
    record("accept", "1", "user", std::nullopt, "content:1");
    record("accept", "2", "user", std::nullopt, "content:2");
    record("retract", std::nullopt, "user", std::nullopt, "content:2");
    record("accept", "3", "user", std::nullopt, "contents:3");
    record("keep", "9", "user", std::nullopt, "a", "album");
    auto standing = expect_ok(list_standing_decisions(db()));
    ASSERT_EQ(standing.size(), 3u);
    EXPECT_EQ(standing[0].kind, "album");
    EXPECT_EQ(standing[1].subject, "content:1");
    EXPECT_EQ(standing[2].subject, "contents:3");
    auto prefixed =
        expect_ok(list_latest_decisions_by_subject_prefix(db(), "explicit", "content:"));
    ASSERT_EQ(prefixed.size(), 1u);
    EXPECT_EQ(prefixed[0].subject, "content:1");
    // A prefix is matched as text, never as a pattern.
    record("accept", "4", "user", std::nullopt, "c%t");
    EXPECT_EQ(expect_ok(list_latest_decisions_by_subject_prefix(db(), "explicit", "c%")).size(),
              1u);
    EXPECT_EQ(expect_ok(list_latest_decisions_by_subject_prefix(db(), "explicit", "_")).size(), 0u);
}

TEST_F(DecisionLog, LatestIdAndSubjectsSince) {
    EXPECT_EQ(expect_ok(latest_decision_id_of_kind(db(), "lyrics")), 0);
    const auto first = record("accept", "x", "user", std::nullopt, "content:1", "lyrics");
    const auto second =
        record("retract", std::nullopt, "user", std::nullopt, "content:2", "lyrics");
    record("accept", "x", "user", std::nullopt, "content:3", "album");
    EXPECT_EQ(expect_ok(latest_decision_id_of_kind(db(), "lyrics")), second);
    EXPECT_EQ(expect_ok(list_decided_subjects_since(db(), "lyrics", first)),
              (std::vector<std::string>{"content:2"}));
    EXPECT_TRUE(expect_ok(list_decided_subjects_since(db(), "lyrics", second)).empty());
}

// ---- File links ----

class DecisionLinks : public DecisionLog {
  protected:
    void SetUp() override {
        source_ = testing::insert_source(db());
        for (int i = 0; i < 6; ++i)
            files_.push_back(testing::insert_file(db(), source_, fmt::format("f{}", i)));
    }
    std::vector<std::int64_t> links(std::int64_t id) {
        return expect_ok(list_decision_files(db(), id));
    }
    std::int64_t source_ = 0;
    std::vector<std::int64_t> files_;
};

TEST_F(DecisionLinks, AlbumBeforeAnyRunHasNoLinks) {
    const auto id = record("accept", "r", "user", std::nullopt, "g", "album");
    EXPECT_TRUE(links(id).empty());
}

TEST_F(DecisionLinks, AlbumLinksEveryMemberOfTheRunInEffect) {
    const auto done = testing::insert_run(db(), "completed");
    const auto newer = testing::insert_run(db(), "running");
    const auto g = testing::insert_group(db(), done, "g");
    testing::insert_member(db(), g, files_[2], "track");
    testing::insert_member(db(), g, files_[0], "pending");
    testing::insert_member(db(), g, files_[1], "unmatched");
    const auto g_newer = testing::insert_group(db(), newer, "g");
    testing::insert_member(db(), g_newer, files_[5], "track");
    const auto id = record("accept", "r", "user", std::nullopt, "g", "album");
    EXPECT_EQ(links(id), (std::vector<std::int64_t>{files_[0], files_[1], files_[2]}));
    const auto retract = record("retract", std::nullopt, "user", std::nullopt, "g", "album");
    EXPECT_TRUE(links(retract).empty());
}

TEST_F(DecisionLinks, SameSoundSubjects) {
    const auto run = testing::insert_run(db(), "completed");
    testing::exec(db(), "INSERT INTO contents (size) VALUES (1)");
    testing::exec(db(),
                  "INSERT INTO recon_sound (run_id, key, content_id, file_id, similarity) VALUES "
                  "(?1, 7, 1, ?2, 1.0)",
                  {run, files_[3]});
    const std::pair<const char*, bool> cases[] = {
        {"sound:7", true},    {"sound:+7", true},
        {"sound:", false},    {"sound:+", false},
        {"sound:abc", false}, {"sound:7x", false},
        {"7", false},         {"sound:99999999999999999999", false},
    };
    for (const auto& [subject, linked] : cases) {
        const auto id = record("keep", "x", "user", std::nullopt, subject, "same-sound");
        EXPECT_EQ(links(id),
                  linked ? std::vector<std::int64_t>{files_[3]} : std::vector<std::int64_t>{})
            << subject;
    }
}

TEST_F(DecisionLinks, VersionsSubjects) {
    const auto run = testing::insert_run(db(), "completed");
    const auto g = testing::insert_group(db(), run, "g", "rel:with:colons");
    testing::insert_member(db(), g, files_[0], "track", 1, 2);
    testing::insert_member(db(), g, files_[1], "duplicate", 1, 2);
    testing::insert_member(db(), g, files_[2], "pending", 1, 2);
    testing::insert_member(db(), g, files_[3], "track", 1, 3);
    const std::pair<const char*, std::vector<std::int64_t>> cases[] = {
        {"rel:with:colons:1:2", {files_[0], files_[1]}},
        {"rel:with:colons:+1:2", {files_[0], files_[1]}},
        {"rel:with:colons:1:3", {files_[3]}},
        {"rel:with:colons:x:2", {}},
        {"rel:2", {}},
        {"rel", {}},
        {"other:1:2", {}},
    };
    for (const auto& [subject, want] : cases) {
        const auto id = record("prefer", "x", "user", std::nullopt, subject, "versions");
        EXPECT_EQ(links(id), want) << subject;
    }
    auto two = expect_ok(list_standing_decisions_two_kinds(db()));
    EXPECT_EQ(two.size(), std::size(cases));
    for (const auto& d : two) {
        if (d.decision.subject == "rel:with:colons:1:2") {
            EXPECT_EQ(d.files, (std::vector<std::int64_t>{files_[0], files_[1]}));
        }
        if (d.decision.subject == "rel") {
            EXPECT_TRUE(d.files.empty());
        }
    }
}

TEST_F(DecisionLinks, ARestoredDecisionKeepsTheEarlierFilesNotTheCurrentGrouping) {
    const auto run1 = testing::insert_run(db(), "completed");
    const auto g1 = testing::insert_group(db(), run1, "g");
    testing::insert_member(db(), g1, files_[0], "track");
    testing::insert_member(db(), g1, files_[1], "track");
    const auto mine = record("accept", "mine", "user", std::nullopt, "g", "album");
    const auto run2 = testing::insert_run(db(), "completed");
    const auto g2 = testing::insert_group(db(), run2, "g");
    testing::insert_member(db(), g2, files_[4], "track");
    const auto rules = record("accept", "rule", "policy:r@1", std::string_view("b"), "g", "album");
    EXPECT_EQ(links(rules), (std::vector<std::int64_t>{files_[4]}));
    EXPECT_EQ(expect_ok(undo_batch(db(), "b")), 1);
    auto latest = expect_ok(read_latest_decision(db(), "album", "g"));
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->value, "mine");
    EXPECT_EQ(links(latest->id), links(mine));
    EXPECT_EQ(links(latest->id), (std::vector<std::int64_t>{files_[0], files_[1]}));
}

// ---- Undo ----

struct Prior {
    const char* actor;
    const char* action;
    const char* value;  // null: none
    const char* batch;  // null: none
};

enum class Undo { Decision, Batch, Rule };

struct UndoCase {
    const char* name;
    std::vector<Prior> prior;
    Undo how;
    const char* target;  // batch or rule name; for Decision the index into prior
    std::int64_t count;
    const char* action;  // the decision in effect afterwards (null: none)
    const char* value;
    const char* actor;
    const char* undo_batch;  // the batch of the record made ("#" stands for the id)
};

TEST_F(DecisionLog, UndoTable) {
    const UndoCase cases[] = {
        {"person alone, by id",
         {{"user", "accept", "x", nullptr}},
         Undo::Decision,
         "0",
         1,
         nullptr,
         nullptr,
         nullptr,
         "undo:one-of:#"},
        {"person alone, by batch",
         {{"user", "accept", "x", "B"}},
         Undo::Batch,
         "B",
         1,
         nullptr,
         nullptr,
         nullptr,
         "undo:B"},
        {"rule alone, by id",
         {{"policy:r@1", "accept", "x", nullptr}},
         Undo::Decision,
         "0",
         1,
         "open",
         nullptr,
         "user",
         "undo:one-of:#"},
        {"rule alone, by batch",
         {{"policy:r@1", "accept", "x", "B"}},
         Undo::Batch,
         "B",
         1,
         "open",
         nullptr,
         "user",
         "undo:B"},
        {"rule alone, by rule",
         {{"policy:r@1", "accept", "x", nullptr}},
         Undo::Rule,
         "r",
         1,
         nullptr,
         nullptr,
         nullptr,
         "undo:rule:r"},
        {"rule alone in a batch, by rule",
         {{"policy:r@1", "accept", "x", "B"}},
         Undo::Rule,
         "r",
         1,
         nullptr,
         nullptr,
         nullptr,
         "undo:B"},
        {"rule over person, by batch",
         {{"user", "accept", "mine", nullptr}, {"policy:r@1", "accept", "x", "B"}},
         Undo::Batch,
         "B",
         1,
         "accept",
         "mine",
         "user",
         "undo:B"},
        {"rule over another rule, by batch",
         {{"policy:a@1", "accept", "a", nullptr}, {"policy:r@1", "accept", "x", "B"}},
         Undo::Batch,
         "B",
         1,
         "open",
         nullptr,
         "user",
         "undo:B"},
        {"rule over another rule, by rule",
         {{"policy:a@1", "accept", "a", nullptr}, {"policy:r@1", "accept", "x", "B"}},
         Undo::Rule,
         "r",
         1,
         "accept",
         "a",
         "policy:a@1",
         "undo:B"},
        {"rule looks past its own versions",
         {{"user", "accept", "mine", nullptr},
          {"policy:r@1", "accept", "x", nullptr},
          {"policy:r@2", "accept", "y", nullptr}},
         Undo::Rule,
         "r",
         1,
         "accept",
         "mine",
         "user",
         "undo:rule:r"},
        {"a rule named as a prefix of another is not it",
         {{"policy:rr@1", "accept", "x", nullptr}},
         Undo::Rule,
         "r",
         0,
         "accept",
         "x",
         "policy:rr@1",
         nullptr},
        {"earlier retract is never restored",
         {{"user", "accept", "a", nullptr},
          {"user", "retract", nullptr, nullptr},
          {"user", "accept", "b", "B"}},
         Undo::Batch,
         "B",
         1,
         nullptr,
         nullptr,
         nullptr,
         "undo:B"},
        {"earlier retract under a rule gives open",
         {{"user", "retract", nullptr, nullptr}, {"policy:r@1", "accept", "b", nullptr}},
         Undo::Decision,
         "1",
         1,
         "open",
         nullptr,
         "user",
         "undo:one-of:#"},
        {"a later decision replaced the batch's",
         {{"user", "accept", "a", "B"}, {"user", "accept", "b", nullptr}},
         Undo::Batch,
         "B",
         0,
         "accept",
         "b",
         "user",
         nullptr},
        {"a person's decision over a rule's, by id",
         {{"policy:r@1", "accept", "a", nullptr}, {"user", "accept", "b", nullptr}},
         Undo::Decision,
         "1",
         1,
         "accept",
         "a",
         "policy:r@1",
         "undo:one-of:#"},
        {"an unknown id",
         {{"user", "accept", "a", nullptr}},
         Undo::Decision,
         "99",
         0,
         "accept",
         "a",
         "user",
         nullptr},
        // Kept on purpose: the batch's own earlier decision comes back, and
        // the person's decision before the batch does not.
        {"a batch that decided one subject twice",
         {{"user", "accept", "mine", nullptr},
          {"user", "accept", "x", "B"},
          {"user", "accept", "y", "B"}},
         Undo::Batch,
         "B",
         1,
         "accept",
         "x",
         "user",
         "undo:B"},
    };
    for (const UndoCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestLibrary lib;
        Db& db = lib.db();
        std::vector<std::int64_t> ids;
        for (const Prior& p : c.prior) {
            ids.push_back(expect_ok(record_decision(
                db, "explicit", "content:1", p.action,
                p.value ? std::optional<std::string_view>(p.value) : std::nullopt, std::nullopt,
                p.actor, p.batch ? std::optional<std::string_view>(p.batch) : std::nullopt)));
        }
        std::int64_t undone = 0;
        std::string id_text;
        switch (c.how) {
            case Undo::Decision: {
                const auto index = static_cast<std::size_t>(std::stoi(c.target));
                const std::int64_t id = index < ids.size() ? ids[index] : 10'000;
                id_text = std::to_string(id);
                undone = expect_ok(undo_decision(db, id));
                break;
            }
            case Undo::Batch:
                undone = expect_ok(undo_batch(db, c.target));
                break;
            case Undo::Rule:
                undone = expect_ok(undo_rule_decisions(db, c.target));
                break;
        }
        EXPECT_EQ(undone, c.count);
        auto latest = expect_ok(read_latest_decision(db, "explicit", "content:1"));
        if (c.action == nullptr) {
            EXPECT_FALSE(latest) << latest->action;
        } else {
            ASSERT_TRUE(latest);
            EXPECT_EQ(latest->action, c.action);
            EXPECT_EQ(latest->value, c.value ? std::optional<std::string>(c.value) : std::nullopt);
            EXPECT_EQ(latest->actor, c.actor);
        }
        auto history = expect_ok(list_subject_decisions(db, "explicit", "content:1"));
        ASSERT_EQ(history.size(), c.prior.size() + static_cast<std::size_t>(c.count));
        if (c.undo_batch != nullptr) {
            std::string want = c.undo_batch;
            if (auto at = want.find('#'); at != std::string::npos) want.replace(at, 1, id_text);
            EXPECT_EQ(history.back().batch, want);
            EXPECT_EQ(history.back().item_id, std::nullopt);
            if (history.back().action == "retract" || history.back().action == "open") {
                EXPECT_EQ(history.back().actor, "user");
                EXPECT_EQ(history.back().value, std::nullopt);
            }
        }
        // A second undo of the same finds nothing in effect.
        switch (c.how) {
            case Undo::Decision:
                break;
            case Undo::Batch:
                EXPECT_EQ(expect_ok(undo_batch(db, c.target)), 0);
                break;
            case Undo::Rule:
                EXPECT_EQ(expect_ok(undo_rule_decisions(db, c.target)), 0);
                break;
        }
    }
}

// Undo puts back the decision just before; once two batches over one subject
// are undone newest first, the older batch is no longer in effect anywhere,
// so the person's decision from before both cannot be reached by undoing.
TEST_F(DecisionLog, UndoingTwoBatchesInTurnStopsAtTheOlderBatch) {
    record("accept", "mine");
    record("accept", "first", "user", std::string_view("B1"));
    record("accept", "second", "user", std::string_view("B2"));
    EXPECT_EQ(expect_ok(undo_batch(db(), "B2")), 1);
    EXPECT_EQ(expect_ok(read_latest_decision(db(), "explicit", "content:1"))->value, "first");
    EXPECT_EQ(expect_ok(undo_batch(db(), "B1")), 0);
    EXPECT_EQ(expect_ok(read_latest_decision(db(), "explicit", "content:1"))->value, "first");
}

TEST_F(DecisionLog, UndoingABatchCoversEverySubjectAndRollsBackWhole) {
    record("accept", "a1", "user", std::string_view("B"), "s1");
    record("accept", "a2", "user", std::string_view("B"), "s2");
    record("accept", "a3", "user", std::string_view("B"), "s3");
    record("accept", "later", "user", std::nullopt, "s3");
    // A failing write in the middle leaves nothing of the undo behind.
    testing::exec(db(),
                  "CREATE TRIGGER no_s2 BEFORE INSERT ON decisions WHEN NEW.subject = 's2' AND "
                  "NEW.batch = 'undo:B' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto failed = write_transaction(db(), [&] { return undo_batch(db(), "B"); });
    EXPECT_FALSE(failed);
    EXPECT_EQ(expect_ok(latest_decision_id_of_kind(db(), "explicit")), 4);
    testing::exec(db(), "DROP TRIGGER no_s2");
    EXPECT_EQ(expect_ok(write_transaction(db(), [&] { return undo_batch(db(), "B"); })), 2);
    EXPECT_FALSE(expect_ok(read_latest_decision(db(), "explicit", "s1")));
    EXPECT_FALSE(expect_ok(read_latest_decision(db(), "explicit", "s2")));
    EXPECT_EQ(expect_ok(read_latest_decision(db(), "explicit", "s3"))->value, "later");
}

// ---- Batches ----

TEST_F(DecisionLog, BatchListing) {
    record("accept", "a", "user", std::string_view("one"), "s1");
    clock_.advance_ms(10);
    record("accept", "b", "user", std::string_view("one"), "s1");
    record("accept", "c", "policy:r@1", std::string_view("many"), "s2", "album");
    record("defer", std::nullopt, "policy:r@1", std::string_view("many"), "s3");
    record("accept", "d", "user", std::nullopt, "s4");
    auto batches = expect_ok(list_batches(db(), 10));
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].batch, "many");
    EXPECT_EQ(batches[0].count, 2);
    EXPECT_EQ(batches[0].subject, std::nullopt);
    EXPECT_FALSE(batches[0].undone);
    EXPECT_EQ(batches[0].standing, 2);
    EXPECT_EQ(batches[1].batch, "one");
    EXPECT_EQ(batches[1].first_at, 1'700'000'000'000);
    EXPECT_EQ(batches[1].subject, "s1");
    EXPECT_EQ(batches[1].kinds, "explicit");
    EXPECT_EQ(batches[1].standing, 1);
    EXPECT_EQ(expect_ok(list_batches(db(), 1)).size(), 1u);

    EXPECT_EQ(expect_ok(undo_batch(db(), "many")), 2);
    batches = expect_ok(list_batches(db(), 10));
    ASSERT_EQ(batches.size(), 2u);  // the undo's own batch is never listed
    EXPECT_EQ(batches[0].batch, "many");
    EXPECT_TRUE(batches[0].undone);
    EXPECT_EQ(batches[0].standing, 0);

    auto in_one = expect_ok(list_batch_decisions(db(), "one"));
    ASSERT_EQ(in_one.size(), 2u);
    EXPECT_EQ(in_one[0].decision.value, "a");
    EXPECT_FALSE(in_one[0].latest);
    EXPECT_TRUE(in_one[1].latest);
}

TEST_F(DecisionLog, BurstsOfUnbatchedDecisions) {
    for (int i = 0; i < 4; ++i) record("accept", "x", "user", std::nullopt, fmt::format("a{}", i));
    for (int i = 0; i < 3; ++i)
        record("accept", "x", "user", std::string_view("B"), fmt::format("b{}", i));
    EXPECT_TRUE(expect_ok(list_burst_decision_ids(db())).empty());
    const auto fifth = record("accept", "x", "user", std::nullopt, "a4");
    clock_.advance_ms(1000);
    record("accept", "x", "user", std::nullopt, "later");
    auto burst = expect_ok(list_burst_decision_ids(db()));
    EXPECT_EQ(burst.size(), 5u);
    EXPECT_TRUE(burst.contains(fifth));
    EXPECT_TRUE(burst.contains(1));
    EXPECT_FALSE(burst.contains(5));  // batched
}

}  // namespace
}  // namespace vz::store
