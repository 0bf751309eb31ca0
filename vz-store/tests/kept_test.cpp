// Kept libraries, lists, songs and asks on the device side of away copies.

#include "vz-store/kept.h"

#include <gtest/gtest.h>

#include "vz-store/kept_changes.h"
#include "vz-store/rows.h"
#include "vz-store/store_log.h"
#include "vz-store/tests/fixture.h"

namespace vz::store {
namespace {

using testing::expect_ok;
using testing::TestLibrary;

KeptSongRow plan(std::int64_t file, std::string hash, std::int64_t size) {
    KeptSongRow s;
    s.library = "L";
    s.file = file;
    s.path = "p";
    s.size = size;
    s.hash = std::move(hash);
    s.format = "flac";
    return s;
}

TEST(KeptLibraries, RecordKeepsWhatIsNotGiven) {
    TestLibrary lib;
    auto& db = lib.db();
    expect_ok(record_kept_library(db, "L", "", "", ""));
    auto r = expect_ok(read_kept_library(db, "L"));
    EXPECT_EQ(r->hints, "[]");
    expect_ok(record_kept_library(db, "L", "box", "Home", "[\"a\"]"));
    expect_ok(record_kept_library(db, "L", "", "", ""));
    r = expect_ok(read_kept_library(db, "L"));
    EXPECT_EQ(r->outbox_library, "box");
    EXPECT_EQ(r->name, "Home");
    EXPECT_EQ(r->hints, "[\"a\"]");

    expect_ok(note_kept_library_contact(db, "L", true, 50, 100));
    expect_ok(note_kept_library_contact(db, "L", false, std::nullopt, 40));
    r = expect_ok(read_kept_library(db, "L"));
    EXPECT_EQ(r->last_contact, 100);
    EXPECT_FALSE(r->owner);
    EXPECT_FALSE(r->ends_at);

    expect_ok(record_kept_library(db, "A", "", "Home", ""));
    auto all = expect_ok(list_kept_libraries(db));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].library, "A");  // equal names in key order
}

TEST(KeptLibraries, ANewOutboxIdMovesTheWaitingChangesUnlessShared) {
    TestLibrary lib;
    auto& db = lib.db();
    expect_ok(record_kept_library(db, "L", "old", "Home", ""));
    expect_ok(add_kept_change(db, "old", "e1", NewKeptChange{"c1", "k", "{}", 1, 1, {}}, 2000));
    expect_ok(record_kept_library(db, "L", "new", "", ""));
    EXPECT_EQ(expect_ok(list_kept_changes(db, "new")).size(), 1u);

    std::vector<LogEvent> events;
    auto previous = set_store_log_sink([&](const LogEvent& e) { events.push_back(e); });
    expect_ok(record_kept_library(db, "M", "new", "", ""));
    expect_ok(record_kept_library(db, "M", "newer", "", ""));
    set_store_log_sink(previous);
    EXPECT_EQ(expect_ok(list_kept_changes(db, "new")).size(), 1u);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message,
              "another kept library shares this outbox id: its waiting changes are left where "
              "they are");
    EXPECT_EQ(events[0].field("old"), "new");
}

TEST(KeptSongs, PlansResetOnlyChangedSongs) {
    TestLibrary lib;
    auto& db = lib.db();
    expect_ok(record_kept_library(db, "L", "", "", ""));
    expect_ok(upsert_kept_song(db, plan(1, "h", 100)));
    expect_ok(set_kept_song_state(db, "L", 1, "kept", 100, true, ""));
    expect_ok(count_kept_song_try(db, "L", 1));
    auto same = plan(1, "h", 100);
    same.path = "moved";
    expect_ok(upsert_kept_song(db, same));
    auto s = expect_ok(read_kept_song_row(db, "L", 1));
    EXPECT_EQ(s->state, "kept");
    EXPECT_EQ(s->path, "moved");
    EXPECT_EQ(s->tries, 1);
    for (const auto& changed : {plan(1, "h2", 100), plan(1, "h2", 101)}) {
        expect_ok(set_kept_song_state(db, "L", 1, "kept", 100, true, "e"));
        expect_ok(upsert_kept_song(db, changed));
        s = expect_ok(read_kept_song_row(db, "L", 1));
        EXPECT_EQ(s->state, "wanted");
        EXPECT_EQ(s->bytes_done, 0);
        EXPECT_FALSE(s->verified);
        EXPECT_EQ(s->tries, 0);
        EXPECT_EQ(s->error, "");
    }
}

TEST(KeptSongs, BytesKeptAndToCopy) {
    TestLibrary lib;
    auto& db = lib.db();
    EXPECT_EQ(expect_ok(sum_kept_bytes(db, std::nullopt)), 0);
    EXPECT_EQ(expect_ok(sum_kept_bytes(db, std::string("L"))), 0);
    expect_ok(record_kept_library(db, "L", "", "", ""));
    expect_ok(record_kept_library(db, "M", "", "", ""));
    expect_ok(upsert_kept_song(db, plan(1, "", 100)));
    expect_ok(upsert_kept_song(db, plan(2, "", 200)));
    expect_ok(upsert_kept_song(db, plan(3, "", 300)));
    auto other = plan(1, "", 1000);
    other.library = "M";
    expect_ok(upsert_kept_song(db, other));
    expect_ok(set_kept_song_state(db, "L", 1, "kept", 90, true, ""));      // counts size 100
    expect_ok(set_kept_song_state(db, "L", 2, "copying", 50, false, ""));  // counts 50
    expect_ok(set_kept_song_state(db, "M", 1, "wanted", 400, false, ""));  // counts nothing
    EXPECT_EQ(expect_ok(sum_kept_bytes(db, std::string("L"))), 150);
    EXPECT_EQ(expect_ok(sum_kept_bytes(db, std::nullopt)), 150);
    // wanted 300 - 0 + copying 200 - 50 + wanted 1000 - 400
    EXPECT_EQ(expect_ok(sum_kept_bytes_to_copy(db)), 300 + 150 + 600);
}

TEST(KeptLists, SongsOrderStoppedListsAndCascade) {
    TestLibrary lib;
    auto& db = lib.db();
    expect_ok(record_kept_library(db, "L", "", "", ""));
    expect_ok(upsert_kept_list(db, "L", "album", "a", "A", "{}", 10));
    expect_ok(set_kept_list_note(db, "L", "album", "a", "note"));
    expect_ok(upsert_kept_list(db, "L", "album", "a", "A2", "{\"x\":1}", 20));
    auto lists = expect_ok(list_kept_list_rows(db, "L"));
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].added_at, 10);
    EXPECT_EQ(lists[0].planned_at, 20);
    EXPECT_EQ(lists[0].note, "note");
    EXPECT_EQ(lists[0].title, "A2");

    expect_ok(replace_kept_list_songs(db, "L", "album", "a", {5, 3, 5, 9}));
    EXPECT_EQ(expect_ok(list_kept_list_song_files(db, "L", "album", "a")),
              (std::vector<std::int64_t>{5, 3, 9}));
    expect_ok(upsert_kept_list(db, "L", "songs", "", "", "{}", 30));
    expect_ok(replace_kept_list_songs(db, "L", "songs", "", {9, 11}));
    expect_ok(set_kept_list_stopped(db, "L", "album", "a", true));
    auto only = expect_ok(list_files_only_in_stopped_lists(db, "L"));
    std::sort(only.begin(), only.end());
    EXPECT_EQ(only, (std::vector<std::int64_t>{3, 5}));

    expect_ok(upsert_kept_song(db, plan(3, "", 1)));
    expect_ok(upsert_kept_song(db, plan(77, "", 1)));
    auto unlisted = expect_ok(list_unlisted_kept_songs(db, "L"));
    ASSERT_EQ(unlisted.size(), 1u);
    EXPECT_EQ(unlisted[0].file, 77);

    expect_ok(set_kept_ask_state(db, "L", 3, "kept"));
    expect_ok(delete_kept_library(db, "L"));
    EXPECT_TRUE(expect_ok(list_kept_list_rows(db, "L")).empty());
    EXPECT_TRUE(expect_ok(list_all_kept_songs(db)).empty());
    EXPECT_TRUE(expect_ok(list_all_kept_ask_files(db, "L")).empty());
}

TEST(KeptAsks, AskingReplacedKeptAndRemovingStay) {
    TestLibrary lib;
    auto& db = lib.db();
    expect_ok(record_kept_library(db, "L", "", "", ""));
    expect_ok(set_kept_ask_state(db, "L", 1, "kept"));
    expect_ok(set_kept_ask_state(db, "L", 2, "removing"));
    expect_ok(replace_asking_files(db, "L", {1, 2, 3, 4}));
    EXPECT_EQ(expect_ok(list_kept_ask_files(db, "L", "asking")), (std::vector<std::int64_t>{3, 4}));
    expect_ok(replace_asking_files(db, "L", {5}));
    EXPECT_EQ(expect_ok(list_kept_ask_files(db, "L", "asking")), (std::vector<std::int64_t>{5}));
    expect_ok(keep_all_asking(db, "L"));
    EXPECT_EQ(expect_ok(list_kept_ask_files(db, "L", "kept")), (std::vector<std::int64_t>{1, 5}));
    expect_ok(delete_kept_ask(db, "L", 1));
    EXPECT_EQ(expect_ok(list_all_kept_ask_files(db, "L")).size(), 2u);
    expect_ok(set_kept_ask_reason(db, "L", "removed", "Ada", 9));
    EXPECT_EQ(expect_ok(read_kept_library(db, "L"))->ask_reason, "removed");
}

}  // namespace
}  // namespace vz::store
