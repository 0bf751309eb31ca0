// Playlists, their sharing, and the changes to their entries.
#include <gtest/gtest.h>

#include <regex>

#include "vz-core/clock.h"
#include "vz-store/playlists.h"
#include "vz-store/tests/fixture.h"
#include "vz-store/tests/lists_support.h"

namespace vz::store {
namespace {

using testing::expect_ok;
using testing::TestLibrary;

NewPlaylistEntry song(std::string title) {
    NewPlaylistEntry e;
    e.title = std::move(title);
    e.artist = "Artist";
    return e;
}

template <class T>
void expect_refused(const StoreResult<T>& r, std::string_view text) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), StoreErrorKind::Refused);
    EXPECT_EQ(r.error().text(), text);
}

class Playlists : public ::testing::Test {
  protected:
    void SetUp() override {
        ann_ = testing::insert_user(db(), "ann", 1);
        bob_ = testing::insert_user(db(), "bob", 2);
        cat_ = testing::insert_user(db(), "cat", 3);
    }
    Db& db() { return lib_.db(); }
    PlaylistRow reread(const PlaylistRow& p) {
        auto row = expect_ok(read_playlist_by_uid(db(), p.uid));
        EXPECT_TRUE(row);
        return *row;
    }
    std::int64_t count(std::string_view sql, std::initializer_list<SqlValue> values = {}) {
        return expect_ok(rows_count(sql, values));
    }
    StoreResult<std::int64_t> rows_count(std::string_view sql,
                                         std::initializer_list<SqlValue> values) {
        auto r = query_one(db(), sql, values, first_i64);
        if (!r) return std::unexpected(StoreError(r.error()));
        return *r;
    }
    std::vector<std::string> titles(std::int64_t list) {
        std::vector<std::string> out;
        for (const auto& e : expect_ok(list_playlist_entries(db(), list))) out.push_back(e.title);
        return out;
    }
    core::TestClock clock_{1'700'000'000'000};
    TestLibrary lib_;
    std::int64_t ann_ = 0, bob_ = 0, cat_ = 0;
};

TEST_F(Playlists, CreateTrimsAndTakesTheDefaults) {
    auto p = expect_ok(create_playlist(db(), ann_, "  Road trip \t"));
    EXPECT_TRUE(std::regex_match(
        p.uid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(p.name, "Road trip");
    EXPECT_EQ(p.kind, "list");
    EXPECT_EQ(p.description, "");
    EXPECT_TRUE(p.shuffle_ok);
    EXPECT_FALSE(p.shared);
    EXPECT_EQ(p.created_at, 1'700'000'000'000);
    EXPECT_EQ(p.updated_at, p.created_at);
    EXPECT_EQ(p.entries, 0);
    EXPECT_EQ(p.user_id, ann_);
}

TEST_F(Playlists, NamesOfOnlySpaceAreRefused) {
    expect_refused(create_playlist(db(), ann_, " \t "), kPlaylistNeedsName);
    expect_refused(create_mixtape(db(), ann_, "", "C90"), kPlaylistNeedsName);
    expect_refused(create_smart_playlist(db(), ann_, " ", "q", 1), kPlaylistNeedsName);
    EXPECT_EQ(count("SELECT count(*) FROM playlists"), 0);
    auto p = expect_ok(create_playlist(db(), ann_, "A"));
    expect_refused(rename_playlist(db(), p.id, "  "), kPlaylistNeedsName);
    EXPECT_EQ(reread(p).name, "A");
}

TEST_F(Playlists, MixtapeAndSmartForms) {
    auto m = expect_ok(create_mixtape(db(), ann_, "For you", "  C90 gold "));
    EXPECT_EQ(m.kind, "mixtape");
    EXPECT_FALSE(m.shuffle_ok);
    EXPECT_EQ(m.tape, "  C90 gold ");
    auto s = expect_ok(create_smart_playlist(db(), ann_, "Recent", "{\"added\":30}", 2));
    EXPECT_EQ(s.kind, "smart");
    EXPECT_EQ(s.query, "{\"added\":30}");
    EXPECT_EQ(s.query_version, 2);
}

TEST_F(Playlists, MixtapeFrame) {
    auto m = expect_ok(create_mixtape(db(), ann_, "Tape", "C60"));
    clock_.advance_ms(5);
    expect_ok(set_mixtape_frame(db(), m.id, std::nullopt, std::string_view("  for Bob  ")));
    auto r = reread(m);
    EXPECT_EQ(r.tape, "C60");
    EXPECT_EQ(r.dedication, "for Bob");
    EXPECT_EQ(r.updated_at, m.updated_at + 5);
    clock_.advance_ms(5);
    expect_ok(set_mixtape_frame(db(), m.id, std::string_view("C90"), std::nullopt));
    r = reread(m);
    EXPECT_EQ(r.tape, "C90");
    EXPECT_EQ(r.dedication, "for Bob");
    clock_.advance_ms(5);
    expect_ok(set_mixtape_frame(db(), m.id, std::nullopt, std::string_view("   ")));
    r = reread(m);
    EXPECT_EQ(r.dedication, std::nullopt);
    EXPECT_EQ(r.updated_at, m.updated_at + 15);
}

TEST_F(Playlists, FinishingSealsAndPins) {
    auto m = expect_ok(create_mixtape(db(), ann_, "Tape", "C60"));
    auto uids = expect_ok(add_playlist_entries(db(), m.id, std::nullopt, {song("a"), song("b")}));
    expect_ok(set_entries_removed(db(), m.id, {uids[1]}, true));
    expect_ok(finish_mixtape(db(), m.id,
                             {{uids[0], "xxh3-128:aa"},
                              {uids[1], "xxh3-128:bb"},
                              {"nobody", "x:1"},
                              {uids[0], std::nullopt}}));
    EXPECT_EQ(count("SELECT count(*) FROM playlist_entries WHERE pinned = 1"), 2);
    EXPECT_TRUE(reread(m).sealed_at);
    // Every change that checks sealing is refused, and changes nothing.
    expect_refused(finish_mixtape(db(), m.id, {}), kMixtapeFinished);
    expect_refused(rename_playlist(db(), m.id, "B"), kMixtapeFinished);
    expect_refused(set_mixtape_frame(db(), m.id, std::string_view("x"), std::nullopt),
                   kMixtapeFinished);
    expect_refused(add_playlist_entries(db(), m.id, std::nullopt, {song("c")}), kMixtapeFinished);
    expect_refused(move_playlist_entry(db(), m.id, uids[0], std::nullopt), kMixtapeFinished);
    expect_refused(set_entries_removed(db(), m.id, {uids[1]}, false), kMixtapeFinished);
    expect_refused(set_entry_note(db(), m.id, uids[0], "n"), kMixtapeFinished);
    expect_refused(set_entry_sides(db(), m.id, {}), kMixtapeFinished);
    expect_refused(set_entry_pin(db(), m.id, uids[0], std::nullopt), kMixtapeFinished);
    EXPECT_EQ(titles(m.id), (std::vector<std::string>{"a"}));
    // The description, deletion and renumbering are still allowed.
    expect_ok(set_playlist_description(db(), m.id, " liner "));
    EXPECT_EQ(reread(m).description, "liner");
    expect_ok(check_playlist_open(db(), 12345));
}

TEST_F(Playlists, DeletedPlaylistsAreFoundByUidButNotListed) {
    auto p = expect_ok(create_playlist(db(), ann_, "A"));
    expect_ok(set_playlist_deleted(db(), p.id, true));
    auto r = reread(p);
    EXPECT_TRUE(r.deleted_at);
    EXPECT_EQ(r.updated_at, p.updated_at);
    EXPECT_TRUE(expect_ok(list_playlist_rows(db(), ann_)).empty());
    expect_ok(set_playlist_deleted(db(), p.id, false));
    EXPECT_EQ(expect_ok(list_playlist_rows(db(), ann_)).size(), 1u);
}

TEST_F(Playlists, OwnListsNewestFirstAndTiesByHigherId) {
    auto a = expect_ok(create_playlist(db(), ann_, "A"));
    auto b = expect_ok(create_playlist(db(), ann_, "B"));
    expect_ok(create_playlist(db(), bob_, "Bob's"));
    auto own = expect_ok(list_playlist_rows(db(), ann_));
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[0].id, b.id);
    clock_.advance_ms(1);
    expect_ok(rename_playlist(db(), a.id, "A2"));
    own = expect_ok(list_playlist_rows(db(), ann_));
    EXPECT_EQ(own[0].id, a.id);
}

TEST_F(Playlists, SharingWithTheHouseholdAndWithPeople) {
    auto a = expect_ok(create_playlist(db(), ann_, "Ann's"));
    auto b = expect_ok(create_playlist(db(), bob_, "Bob's"));
    expect_ok(set_playlist_sharing(db(), a.id, true, {}, false));
    expect_ok(set_playlist_sharing(db(), b.id, false, {cat_}, true));
    // The caller's own are never in the shared list; the others' are.
    auto for_ann = expect_ok(list_playlist_rows_shared(db(), ann_));
    EXPECT_TRUE(for_ann.empty());
    auto for_bob = expect_ok(list_playlist_rows_shared(db(), bob_));
    ASSERT_EQ(for_bob.size(), 1u);
    EXPECT_EQ(for_bob[0].id, a.id);
    auto for_cat = expect_ok(list_playlist_rows_shared(db(), cat_));
    EXPECT_EQ(for_cat.size(), 2u);
    EXPECT_TRUE(expect_ok(can_see_shared_playlist(db(), b.id, cat_)));
    EXPECT_FALSE(expect_ok(can_see_shared_playlist(db(), b.id, ann_)));
    EXPECT_FALSE(expect_ok(can_see_shared_playlist(db(), b.id, bob_)));  // own
    EXPECT_TRUE(reread(b).others_change);
    EXPECT_EQ(expect_ok(list_playlist_share_users(db(), b.id)), (std::vector<std::int64_t>{cat_}));
    // The owner removed, or the Guest: not shown.
    testing::exec(db(), "UPDATE users SET removed_at = 1 WHERE id = ?1", {ann_});
    EXPECT_TRUE(expect_ok(list_playlist_rows_shared(db(), bob_)).empty());
    EXPECT_FALSE(expect_ok(can_see_shared_playlist(db(), a.id, bob_)));
    testing::exec(db(), "UPDATE users SET guest = 1 WHERE id = ?1", {bob_});
    EXPECT_TRUE(expect_ok(list_playlist_rows_shared(db(), cat_)).empty());
}

TEST_F(Playlists, SharingRules) {
    auto a = expect_ok(create_playlist(db(), ann_, "Ann's"));
    expect_ok(set_playlist_sharing(db(), a.id, false, {}, true));
    EXPECT_FALSE(reread(a).others_change);
    expect_ok(set_playlist_sharing(db(), a.id, false, {ann_, bob_, bob_}, true));
    EXPECT_TRUE(reread(a).others_change);
    EXPECT_EQ(expect_ok(list_playlist_share_users(db(), a.id)), (std::vector<std::int64_t>{bob_}));
    // The list is replaced whole; an unknown or removed person refuses it all.
    testing::exec(db(), "UPDATE users SET removed_at = 1 WHERE id = ?1", {cat_});
    auto refused = write_transaction(db(), [&] {
        return set_playlist_sharing(db(), a.id, true, {bob_, cat_}, true);
    });
    expect_refused(refused, kNoSuchPerson);
    EXPECT_EQ(expect_ok(list_playlist_share_users(db(), a.id)), (std::vector<std::int64_t>{bob_}));
    expect_refused(set_playlist_sharing(db(), 999, true, {}, false), kNoSuchPlaylist);
    expect_refused(set_playlist_sharing(db(), a.id, true, {4242}, false), kNoSuchPerson);
}

TEST_F(Playlists, EntriesAddMoveNoteSidePin) {
    auto p = expect_ok(create_playlist(db(), ann_, "L"));
    NewPlaylistEntry full = song("full");
    full.album = "Album";
    full.duration_ms = 180'000;
    full.recording_mbid = "rec";
    full.release_mbid = "rel";
    full.version_kind = "live";
    full.content_digest = "xxh3-128:ab";
    full.great78_side = "item:1";
    full.path_hint = "a/b.flac";
    full.added_from = "search";
    full.note = "hi";
    full.pinned = true;
    clock_.advance_ms(7);
    auto uids = expect_ok(add_playlist_entries(db(), p.id, std::nullopt, {full, song("two")}));
    auto entries = expect_ok(list_playlist_entries(db(), p.id));
    ASSERT_EQ(entries.size(), 2u);
    const PlaylistEntry& e = entries[0];
    EXPECT_EQ(e.uid, uids[0]);
    EXPECT_EQ(e.added_at, 1'700'000'000'007);
    EXPECT_EQ(e.album, "Album");
    EXPECT_EQ(e.duration_ms, 180'000);
    EXPECT_EQ(e.recording_mbid, "rec");
    EXPECT_EQ(e.release_mbid, "rel");
    EXPECT_EQ(e.version_kind, "live");
    EXPECT_EQ(e.content_digest, "xxh3-128:ab");
    EXPECT_TRUE(e.pinned);
    EXPECT_EQ(e.great78_side, "item:1");
    EXPECT_EQ(e.path_hint, "a/b.flac");
    EXPECT_EQ(e.added_from, "search");
    EXPECT_EQ(e.note, "hi");
    EXPECT_EQ(e.side, std::nullopt);
    EXPECT_EQ(reread(p).entries, 2);
    EXPECT_EQ(reread(p).updated_at, 1'700'000'000'007);

    expect_refused(move_playlist_entry(db(), p.id, uids[0], uids[0]), kNoSuchEntry);
    expect_refused(move_playlist_entry(db(), p.id, "missing", std::nullopt), kNoSuchEntry);
    expect_refused(add_playlist_entries(db(), p.id, std::string_view("missing"), {}), kNoSuchEntry);
    EXPECT_TRUE(expect_ok(add_playlist_entries(db(), p.id, std::nullopt, {})).empty());

    expect_ok(set_entry_note(db(), p.id, uids[1], "  "));
    EXPECT_EQ(expect_ok(list_playlist_entries(db(), p.id))[1].note, std::nullopt);
    expect_refused(set_entry_note(db(), p.id, "missing", "n"), kNoSuchEntry);

    clock_.advance_ms(3);
    expect_ok(set_entry_sides(db(), p.id, {{uids[0], 2}, {"missing", 1}}));
    EXPECT_EQ(expect_ok(list_playlist_entries(db(), p.id))[0].side, 2);
    EXPECT_EQ(reread(p).updated_at, 1'700'000'000'010);
    expect_ok(set_entry_sides(db(), p.id, {{uids[0], std::nullopt}}));
    EXPECT_EQ(expect_ok(list_playlist_entries(db(), p.id))[0].side, std::nullopt);

    expect_ok(set_entry_pin(db(), p.id, uids[0], std::nullopt));
    auto unpinned = expect_ok(list_playlist_entries(db(), p.id))[0];
    EXPECT_FALSE(unpinned.pinned);
    EXPECT_EQ(unpinned.content_digest, "xxh3-128:ab");
    expect_ok(set_entry_pin(db(), p.id, uids[1], std::string_view("xxh3-128:cd")));
    EXPECT_TRUE(expect_ok(list_playlist_entries(db(), p.id))[1].pinned);
    expect_refused(set_entry_pin(db(), p.id, "missing", std::nullopt), kNoSuchEntry);
}

TEST_F(Playlists, TakeOutPutBackAndDelete) {
    auto p = expect_ok(create_playlist(db(), ann_, "L"));
    auto uids = expect_ok(
        add_playlist_entries(db(), p.id, std::nullopt, {song("a"), song("b"), song("c")}));
    EXPECT_EQ(expect_ok(set_entries_removed(db(), p.id, {uids[1], "missing"}, true)), 1);
    EXPECT_EQ(titles(p.id), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(reread(p).entries, 2);
    EXPECT_EQ(expect_ok(set_entries_removed(db(), p.id, {uids[1]}, false)), 1);
    EXPECT_EQ(titles(p.id), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(expect_ok(delete_playlist_entries(db(), p.id, {uids[0], uids[0], "missing"})), 1);
    EXPECT_EQ(titles(p.id), (std::vector<std::string>{"b", "c"}));
    // Entries of another playlist are out of reach.
    auto other = expect_ok(create_playlist(db(), ann_, "Other"));
    EXPECT_EQ(expect_ok(set_entries_removed(db(), other.id, {uids[1]}, true)), 0);
    EXPECT_EQ(expect_ok(delete_playlist_entries(db(), other.id, {uids[1]})), 0);
}

TEST_F(Playlists, CopyingAFinishedMixtape) {
    auto m = expect_ok(create_mixtape(db(), ann_, "Tape", "C60"));
    expect_ok(set_mixtape_frame(db(), m.id, std::nullopt, std::string_view("for Bob")));
    auto uids = expect_ok(
        add_playlist_entries(db(), m.id, std::nullopt, {song("a"), song("b"), song("c")}));
    expect_ok(set_entries_removed(db(), m.id, {uids[1]}, true));
    expect_ok(set_playlist_sharing(db(), m.id, true, {}, false));
    expect_ok(finish_mixtape(db(), m.id, {{uids[0], "xxh3-128:aa"}}));
    clock_.advance_ms(100);
    auto copy = expect_ok(copy_playlist(db(), m.id, bob_, " Bob's tape "));
    EXPECT_NE(copy.uid, m.uid);
    EXPECT_EQ(copy.name, "Bob's tape");
    EXPECT_EQ(copy.user_id, bob_);
    EXPECT_EQ(copy.kind, "mixtape");
    EXPECT_EQ(copy.tape, "C60");
    EXPECT_EQ(copy.dedication, "for Bob");
    EXPECT_FALSE(copy.shuffle_ok);
    EXPECT_FALSE(copy.shared);
    EXPECT_EQ(copy.sealed_at, std::nullopt);
    EXPECT_EQ(copy.entries, 2);
    auto from = expect_ok(list_playlist_entries(db(), m.id));
    auto to = expect_ok(list_playlist_entries(db(), copy.id));
    ASSERT_EQ(to.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NE(to[i].uid, from[i].uid);
        EXPECT_EQ(to[i].position, from[i].position);
        EXPECT_EQ(to[i].added_at, from[i].added_at);
        EXPECT_EQ(to[i].pinned, from[i].pinned);
        EXPECT_EQ(to[i].content_digest, from[i].content_digest);
    }
    // The copy is open for change.
    expect_ok(add_playlist_entries(db(), copy.id, std::nullopt, {song("d")}));
}

TEST_F(Playlists, CopyingAMissingPlaylistFailsWhole) {
    auto r = write_transaction(db(), [&] { return copy_playlist(db(), 999, ann_, "X"); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), StoreErrorKind::Sqlite);
    EXPECT_EQ(count("SELECT count(*) FROM playlists"), 0);
}

TEST_F(Playlists, SavingASmartListAsAPlainOne) {
    auto plain = expect_ok(create_playlist(db(), ann_, "Plain"));
    expect_refused(save_smart_as_list(db(), plain.id, {song("a")}), kOnlySmartSaved);
    EXPECT_TRUE(titles(plain.id).empty());
    auto smart = expect_ok(create_smart_playlist(db(), ann_, "Smart", "q", 1));
    EXPECT_TRUE(expect_ok(save_smart_as_list(db(), smart.id, {})).empty());
    auto r = reread(smart);
    EXPECT_EQ(r.kind, "list");
    EXPECT_EQ(r.query, "q");
    auto smart2 = expect_ok(create_smart_playlist(db(), ann_, "Smart2", "q", 1));
    EXPECT_EQ(expect_ok(save_smart_as_list(db(), smart2.id, {song("a"), song("b")})).size(), 2u);
    EXPECT_EQ(titles(smart2.id), (std::vector<std::string>{"a", "b"}));
}

TEST_F(Playlists, SongMatchListings) {
    const auto source = testing::insert_source(db());
    testing::exec(db(),
                  "INSERT INTO contents (id, size, digest_algo, digest) VALUES (1, 1, 'xxh3-128', "
                  "X'00AbCD')");
    testing::exec(db(),
                  "INSERT INTO analyses (content_id, analyzer, analyzer_version, duration_ms) "
                  "VALUES (1, 'a', 1, 4321)");
    const auto with = testing::insert_file(db(), source, "a", 1);
    const auto without = testing::insert_file(db(), source, "b");
    auto files = expect_ok(list_song_match_files(db()));
    ASSERT_EQ(files.size(), 2u);
    for (const auto& f : files) {
        if (f.file_id == with) {
            EXPECT_EQ(f.content_digest, "xxh3-128:00abcd");
            EXPECT_EQ(f.duration_ms, 4321);
        } else {
            EXPECT_EQ(f.file_id, without);
            EXPECT_EQ(f.content_digest, std::nullopt);
        }
        EXPECT_TRUE(f.available);
    }
    testing::exec(db(),
                  "INSERT INTO identifications (id, content_id, identifier, identifier_version, "
                  "corpus) VALUES (1, 1, 'x', 1, 'c'), (2, 1, 'x', 1, 'c')");
    testing::exec(db(),
                  "INSERT INTO id_candidates (identification_id, rank, recording_mbid, ber, "
                  "confident) VALUES (1, 0, 'old', 0, 1), (2, 0, 'unsure', 0, 0), (2, 1, "
                  "'second', 0, 1), (2, 2, 'third', 0, 1)");
    auto recs = expect_ok(list_file_confident_recordings(db()));
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].file_id, with);
    EXPECT_EQ(recs[0].recording_mbid, "second");
}

}  // namespace
}  // namespace vz::store
