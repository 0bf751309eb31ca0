// Kept Great 78 sides, their earlier copies and declined offers; side
// loudness, transcripts and catalogue tags; the keeping queue.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "vz-core/clock.h"
#include "vz-store/great78_rows.h"
#include "vz-store/tests/fixture.h"
#include "vz-store/tests/lists_support.h"

namespace vz::store {
namespace {

using testing::expect_ok;
using testing::TestLibrary;

std::string hex(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
    return out;
}

class Great78 : public ::testing::Test {
  protected:
    Db& db() { return lib_.db(); }
    NewKeptSide side(std::filesystem::path path) {
        NewKeptSide s;
        s.collection = "great78";
        s.item = "78_song";
        s.side_file = "side-a.mp3";
        s.side = "78_song:1";
        s.title = "Song";
        s.path = std::move(path);
        s.file_name = "side-a.flac";
        s.kind = "flac";
        s.why = "better";
        s.md5 = "abc";
        s.bytes = 100;
        s.bits = 24;
        s.rate = 96000;
        s.source_id = std::nullopt;
        s.rel_path = Bytes{'k', '/', 'a'};
        s.kept_by = "ann";
        s.checked_seq = 4;
        return s;
    }
    KeptSide found() {
        auto k = expect_ok(find_great78_kept(db(), "great78", "78_song", "side-a.mp3"));
        EXPECT_TRUE(k);
        return *k;
    }
    core::TestClock clock_{1'700'000'000'000};
    TestLibrary lib_;
};

// Paths that are not UTF-8 are stored with U+FFFD for every bad sequence, as
// Python's "replace" decoding does.
TEST_F(Great78, PathsThatAreNotUtf8AgreeWithPython) {
    const std::string cases[] = {
        "plain/path.mp3",
        "caf\xC3\xA9",
        "bad\xFFmiddle",
        "\xC3",
        "\xE2\x82",
        "\xE2\x82\xAC\xE2\x82",
        "\xF0\x9F\x8E\xB5",
        "\xF0\x9F\x8E",
        "\xED\xA0\x80",
        "\xC0\xAF",
        "\xE0\x80\x80",
        "\xF4\x90\x80\x80",
        "\xF5\x80",
        "\x80\x80x",
        "\xE1\x80\xE1\x80\x80",
    };
    std::string args;
    for (const auto& c : cases) args += " " + hex(c);
    const std::string out = testing::run_command(
        "python3 -c 'import sys\nfor a in sys.argv[1:]: "
        "print(bytes.fromhex(a).decode(\"utf-8\", \"replace\").encode().hex())'" +
        args);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < out.size()) {
        const auto nl = out.find('\n', start);
        lines.push_back(out.substr(start, nl - start));
        start = nl + 1;
    }
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        expect_ok(record_great78_kept(db(), side(cases[i])));
        EXPECT_EQ(hex(found().path), lines[i]) << hex(cases[i]);
    }
}

TEST_F(Great78, RecordThenRecordAgain) {
    EXPECT_TRUE(expect_ok(list_great78_kept(db())).empty());
    const auto id = expect_ok(record_great78_kept(db(), side("/kept/a.flac")));
    KeptSide k = found();
    EXPECT_EQ(k.id, id);
    EXPECT_EQ(k.path, "/kept/a.flac");
    EXPECT_EQ(k.bits, 24u);
    EXPECT_EQ(k.rate, 96000u);
    EXPECT_EQ(k.rel_path, (Bytes{'k', '/', 'a'}));
    EXPECT_EQ(k.kept_by, "ann");
    EXPECT_EQ(k.kept_ms, 1'700'000'000'000);
    EXPECT_FALSE(k.decided);
    EXPECT_FALSE(k.offer);
    // An offer, a missing mark and a decision, all cleared by recording the same
    // path.
    expect_ok(set_great78_offer(db(), id, KeptOffer{"flac", "b.flac", "flac", "m", 5, 6}));
    expect_ok(mark_great78_kept_decided(db(), id));
    clock_.advance_ms(10);
    EXPECT_EQ(expect_ok(record_great78_kept(db(), side("/kept/a.flac"))), id);
    k = found();
    EXPECT_FALSE(k.offer);
    EXPECT_FALSE(k.decided);
    EXPECT_EQ(k.kept_ms, 1'700'000'000'010);
    EXPECT_TRUE(expect_ok(list_great78_earlier(db(), id)).empty());
}

TEST_F(Great78, UpgradesKeepTheEarlierFiles) {
    const auto id = expect_ok(record_great78_kept(db(), side("/kept/a.mp3")));
    clock_.advance_ms(10);
    expect_ok(record_great78_kept(db(), side("/kept/b.flac")));
    clock_.advance_ms(10);
    expect_ok(record_great78_kept(db(), side("/kept/c.flac")));
    clock_.advance_ms(10);
    expect_ok(record_great78_kept(db(), side("/kept/a.mp3")));  // back to the first
    auto earlier = expect_ok(list_great78_earlier(db(), id));
    ASSERT_EQ(earlier.size(), 3u);
    EXPECT_EQ(earlier[0].path, "/kept/a.mp3");
    EXPECT_EQ(earlier[1].path, "/kept/b.flac");
    EXPECT_EQ(earlier[2].path, "/kept/c.flac");
    EXPECT_EQ(earlier[0].kind, "flac");
    EXPECT_EQ(earlier[0].md5, "abc");
    EXPECT_EQ(earlier[0].bytes, 100);
    EXPECT_EQ(earlier[0].rel_path, (Bytes{'k', '/', 'a'}));
    auto kept_ms = query_one(db(), "SELECT kept_ms FROM great78_earlier WHERE path = '/kept/a.mp3'",
                             {}, first_i64);
    ASSERT_TRUE(kept_ms);
    EXPECT_EQ(*kept_ms, 1'700'000'000'000);  // the first time, not overwritten
    EXPECT_EQ(found().path, "/kept/a.mp3");
}

TEST_F(Great78, APathThatIsNotUtf8IsStoredWithReplacements) {
    const auto id = expect_ok(record_great78_kept(db(), side(std::string("/kept/\xFF.mp3"))));
    EXPECT_EQ(found().path, "/kept/\xEF\xBF\xBD.mp3");
    // The same bytes again compare equal through the replaced text.
    expect_ok(record_great78_kept(db(), side(std::string("/kept/\xFF.mp3"))));
    EXPECT_TRUE(expect_ok(list_great78_earlier(db(), id)).empty());
}

TEST_F(Great78, LegacySides) {
    const std::tuple<const char*, const char*> kinds[] = {
        {"/k/A.FLAC", "flac"}, {"/k/a.flac.mp3", "mp3"}, {"flac", "mp3"},
        {".flac", "flac"},     {"/k/a.mp3", "mp3"},
    };
    int n = 0;
    for (const auto& [path, kind] : kinds) {
        const std::string s = fmt::format("item{}:1", n++);
        expect_ok(record_legacy_great78_kept(db(), s, "item", "T", path, std::nullopt, 5));
        auto k =
            query_one(db(), "SELECT kind, decided, collection FROM great78_kept WHERE side = ?1",
                      {s}, [](const Row& r) -> SqlResult<std::string> {
                          auto a = sql_column_text(r, 0);
                          auto b = sql_column_i64(r, 1);
                          auto c = sql_column_text(r, 2);
                          if (!a || !b || !c) return std::unexpected(SqlError::no_rows());
                          return fmt::format("{} {} {}", *a, *b, *c);
                      });
        ASSERT_TRUE(k) << path;
        EXPECT_EQ(*k, fmt::format("{} 1 great78", kind)) << path;
    }
    // A second adoption of the same side updates only path, md5 and bytes.
    clock_.advance_ms(50);
    expect_ok(record_legacy_great78_kept(db(), "item0:1", "other", "New", "/k/b.mp3", "m5", 9));
    auto all = expect_ok(list_great78_kept(db()));
    ASSERT_EQ(all.size(), 5u);
    const KeptSide* legacy = nullptr;
    for (const auto& k : all) {
        if (k.side == "item0:1") legacy = &k;
    }
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(legacy->path, "/k/b.mp3");
    EXPECT_EQ(legacy->md5, "m5");
    EXPECT_EQ(legacy->bytes, 9);
    EXPECT_EQ(legacy->title, "T");
    EXPECT_EQ(legacy->kind, "flac");
    EXPECT_EQ(legacy->kept_ms, 1'700'000'000'000);
    EXPECT_EQ(legacy->side_file, std::nullopt);
    // Keyed later, it is found by its key; a second row with the key is refused.
    expect_ok(
        set_great78_kept_file(db(), legacy->id, "a.mp3", "a.mp3", "mp3", KeptPlace{3, Bytes{'x'}}));
    auto keyed = expect_ok(find_great78_kept(db(), "great78", "item", "a.mp3"));
    ASSERT_TRUE(keyed);
    EXPECT_EQ(keyed->source_id, 3);
    EXPECT_EQ(keyed->rel_path, Bytes{'x'});
    EXPECT_FALSE(set_great78_kept_file(db(), all[1].id == legacy->id ? all[0].id : all[1].id,
                                       "a.mp3", "a.mp3", "mp3", std::nullopt));
}

TEST_F(Great78, MissingRekeyAndWithdrawal) {
    const auto id = expect_ok(record_great78_kept(db(), side("/k/a")));
    expect_ok(set_great78_offer(db(), id, KeptOffer{"flac", "b", "flac", "m", 1, 2}));
    expect_ok(mark_great78_kept_missing(db(), id, 10));
    expect_ok(mark_great78_kept_missing(db(), id, 12));
    KeptSide k = found();
    EXPECT_EQ(k.missing_seq, 10);
    EXPECT_EQ(k.checked_seq, 12);
    EXPECT_FALSE(k.offer);
    expect_ok(rekey_great78_kept(db(), id, "78_song:2", 13));
    k = found();
    EXPECT_EQ(k.side, "78_song:2");
    EXPECT_EQ(k.missing_seq, std::nullopt);
    EXPECT_EQ(k.checked_seq, 13);
    expect_ok(set_great78_offer(db(), id, KeptOffer{"flac", "b", "flac", "m", 1, 2}));
    EXPECT_EQ(expect_ok(withdraw_great78_item(db(), "78_song", 20)), 1);
    EXPECT_EQ(expect_ok(withdraw_great78_item(db(), "78_song", 21)), 0);
    k = found();
    EXPECT_EQ(k.withdrawn_seq, 20);
    EXPECT_FALSE(k.offer);
    expect_ok(mark_great78_kept_missing(db(), 999, 1));  // no row, no error
}

TEST_F(Great78, StoredValuesAsTheyRead) {
    expect_ok(record_great78_kept(db(), side("/k/a")));
    testing::exec(db(), "UPDATE great78_kept SET bits = 4294967312, decided = 2");
    KeptSide k = found();
    EXPECT_EQ(k.bits, 16u);
    EXPECT_TRUE(k.decided);
    // Without an offer the other offer columns are not read at all.
    testing::exec(db(), "UPDATE great78_kept SET offer_kind = 'flac', offer_size = 'junk'");
    EXPECT_FALSE(found().offer);
    testing::exec(db(), "UPDATE great78_kept SET offer_file = 'b.flac'");
    EXPECT_FALSE(find_great78_kept(db(), "great78", "78_song", "side-a.mp3"));
    // A side kept before side files were recorded is not found by a key.
    expect_ok(record_legacy_great78_kept(db(), "old:1", "old", "T", "/k/o.mp3", std::nullopt, 1));
    EXPECT_FALSE(expect_ok(find_great78_kept(db(), "great78", "old", "")));
}

TEST_F(Great78, Offers) {
    const auto id = expect_ok(record_great78_kept(db(), side("/k/a")));
    expect_ok(set_great78_offer(db(), id, KeptOffer{"flac", "b.flac", "flac", "", 7, 8}));
    EXPECT_EQ(found().offer, (KeptOffer{"flac", "b.flac", "flac", "", 7, 8}));
    testing::exec(db(),
                  "UPDATE great78_kept SET offer_file_kind = NULL, "
                  "offer_md5 = NULL, offer_size = NULL, offer_seq = NULL");
    EXPECT_EQ(found().offer, (KeptOffer{"flac", "b.flac", "", "", 0, 0}));
    testing::exec(db(), "UPDATE great78_kept SET offer_file = NULL");
    EXPECT_FALSE(found().offer);
    expect_ok(set_great78_offer(db(), id, KeptOffer{"flac", "b.flac", "flac", "m", 7, 8}));
    expect_ok(set_great78_offer(db(), id, std::nullopt));
    EXPECT_FALSE(found().offer);
}

TEST_F(Great78, Declines) {
    expect_ok(decline_great78_offer(db(), "great78", "i", "a.mp3", "ABCDEF"));
    clock_.advance_ms(5);
    expect_ok(decline_great78_offer(db(), "great78", "i", "a.mp3", "abcdef"));
    expect_ok(decline_great78_offer(db(), "great78", "i", "b.mp3", "123"));
    EXPECT_EQ(expect_ok(list_great78_declined_md5s(db(), "great78", "i", "a.mp3")),
              (std::vector<std::string>{"abcdef"}));
    auto at = query_one(db(), "SELECT at_ms FROM great78_declined WHERE side_file = 'a.mp3'", {},
                        first_i64);
    ASSERT_TRUE(at);
    EXPECT_EQ(*at, 1'700'000'000'000);
}

TEST_F(Great78, KeptSidesNewestFirstTiesById) {
    NewKeptSide a = side("/k/a");
    NewKeptSide b = side("/k/b");
    b.side_file = "side-b.mp3";
    NewKeptSide c = side("/k/c");
    c.side_file = "side-c.mp3";
    const auto ida = expect_ok(record_great78_kept(db(), a));
    const auto idb = expect_ok(record_great78_kept(db(), b));
    clock_.advance_ms(1);
    const auto idc = expect_ok(record_great78_kept(db(), c));
    auto list = expect_ok(list_great78_kept(db()));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, idc);
    EXPECT_EQ(list[1].id, ida);
    EXPECT_EQ(list[2].id, idb);
}

TEST_F(Great78, LoudnessAndEnvelope) {
    expect_ok(save_great78_loudness(db(), "i:1", kAuthenticSound, 2, -14.5, -1.0));
    expect_ok(save_great78_envelope(db(), "i:1", kAuthenticSound, Bytes{1, 2, 3}));
    EXPECT_EQ(expect_ok(read_great78_envelope(db(), "i:1", kAuthenticSound)), (Bytes{1, 2, 3}));
    auto l = expect_ok(read_great78_loudness(db(), "i:1", kAuthenticSound));
    ASSERT_TRUE(l);
    EXPECT_EQ(l->lufs, -14.5);
    EXPECT_EQ(l->peak_dbfs, -1.0);
    expect_ok(save_great78_loudness(db(), "i:1", kAuthenticSound, 2, std::nullopt, -2.0));
    EXPECT_FALSE(expect_ok(read_great78_envelope(db(), "i:1", kAuthenticSound)));
    l = expect_ok(read_great78_loudness(db(), "i:1", kAuthenticSound));
    EXPECT_EQ(l->lufs, std::nullopt);
    EXPECT_EQ(l->peak_dbfs, -2.0);
    EXPECT_FALSE(expect_ok(read_great78_loudness(db(), "i:1", kAutomaticSound)));
    EXPECT_FALSE(expect_ok(read_great78_envelope(db(), "i:1", kAutomaticSound)));
    expect_ok(save_great78_envelope(db(), "i:2", kAutomaticSound, Bytes{9}));  // never measured
    EXPECT_FALSE(expect_ok(read_great78_loudness(db(), "i:2", kAutomaticSound)));
}

TEST_F(Great78, Transcripts) {
    EXPECT_FALSE(expect_ok(read_great78_transcript(db(), "i:1")));
    expect_ok(save_great78_transcript(db(), "i:1", "a.srt", "[]"));
    clock_.advance_ms(9);
    expect_ok(save_great78_transcript(db(), "i:1", "b.srt",
                                      "[{\"start_ms\":0,\"end_ms\":5,\"text\":\"la\"}]"));
    auto t = expect_ok(read_great78_transcript(db(), "i:1"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->file, "b.srt");
    EXPECT_EQ(t->cues, "[{\"start_ms\":0,\"end_ms\":5,\"text\":\"la\"}]");
    auto fetched = query_one(
        db(), "SELECT count(*) || ':' || max(fetched_ms) FROM great78_transcripts", {}, first_text);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(*fetched, "1:1700000000009");
}

TEST_F(Great78, CatalogueTagsOfAFile) {
    const auto source = testing::insert_source(db());
    const auto file = testing::insert_file(db(), source, "k/a.mp3");
    testing::exec(db(),
                  "INSERT INTO external_tags (source_id, rel_path, provider, ord, key, "
                  "value) VALUES "
                  "(?1, CAST('k/a.mp3' AS BLOB), 'Great 78 Project', 2, 'artist', 'B'), "
                  "(?1, CAST('k/a.mp3' AS BLOB), 'Great 78 Project', 1, 'artist', 'A'), "
                  "(?1, CAST('k/a.mp3' AS BLOB), 'Other', 0, 'x', 'y'), "
                  "(?1, CAST('k/b.mp3' AS BLOB), 'Great 78 Project', 0, 'z', 'z')",
                  {source});
    EXPECT_EQ(expect_ok(list_external_tags_of_file(db(), file, "Great 78 Project")),
              (std::vector<CatalogueTag>{{"artist", "A"}, {"artist", "B"}}));
    EXPECT_TRUE(expect_ok(list_external_tags_of_file(db(), file, "Nobody")).empty());
    EXPECT_TRUE(expect_ok(list_external_tags_of_file(db(), file + 10, "Great 78 Project")).empty());
}

// ---- The keeping queue ----

NewKeep keep(std::string_view item, std::string_view file_name,
             std::string_view collection = "great78") {
    NewKeep k;
    k.collection = collection;
    k.side = "s:1";
    k.item = item;
    k.side_file = "s.mp3";
    k.title = "T";
    k.file_name = file_name;
    k.kind = "mp3";
    k.why = "only";
    k.size = 10;
    k.md5 = "m";
    k.url = "https://archive.org/download/x/s.mp3";
    k.by_user = 1;
    k.by_device = 2;
    return k;
}

std::int64_t queued_id(const KeepQueued& q) {
    EXPECT_TRUE(std::holds_alternative<KeepQueuedNew>(q));
    return std::holds_alternative<KeepQueuedNew>(q) ? std::get<KeepQueuedNew>(q).id : -1;
}

TEST_F(Great78, QueueingAndAlreadyQueued) {
    const auto id = queued_id(expect_ok(queue_great78_keep(db(), keep("i", "s.mp3"))));
    auto row = expect_ok(read_great78_keep(db(), id));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->state, "waiting");
    EXPECT_EQ(row->reason, std::nullopt);
    EXPECT_EQ(row->tries, 0);
    EXPECT_EQ(row->done_bytes, 0);
    EXPECT_EQ(row->queued_ms, row->updated_ms);
    EXPECT_EQ(row->by_device, 2);
    auto again = expect_ok(queue_great78_keep(db(), keep("i", "s.mp3")));
    ASSERT_TRUE(std::holds_alternative<KeepAlreadyQueued>(again));
    EXPECT_EQ(std::get<KeepAlreadyQueued>(again).id, id);
    queued_id(
        expect_ok(queue_great78_keep(db(), keep("i", "s.flac"))));  // another file of the side
    expect_ok(update_great78_keep(db(), id, "running", std::nullopt, 1, 5));
    EXPECT_TRUE(std::holds_alternative<KeepAlreadyQueued>(
        expect_ok(queue_great78_keep(db(), keep("i", "s.mp3")))));
    for (const char* finished : {"done", "failed", "dropped", "stopped"}) {
        const auto live = expect_ok(list_great78_keeps(db(), 0));
        const auto mp3 = std::find_if(live.begin(), live.end(),
                                      [](const KeepRow& k) { return k.file_name == "s.mp3"; });
        ASSERT_NE(mp3, live.end());
        expect_ok(update_great78_keep(db(), mp3->id, finished, std::string_view("why"), 3, 10));
        const auto next = queued_id(expect_ok(queue_great78_keep(db(), keep("i", "s.mp3"))));
        EXPECT_GT(next, mp3->id) << finished;
    }
    expect_ok(update_great78_keep(db(), 4242, "done", std::nullopt, 0, 0));
    EXPECT_FALSE(expect_ok(read_great78_keep(db(), 4242)));
}

TEST_F(Great78, AtMostTwoHundredLiveKeeps) {
    for (int i = 0; i < 200; ++i) {
        queued_id(expect_ok(queue_great78_keep(
            db(), keep(fmt::format("i{}", i), "s.mp3", i % 2 ? "great78" : "other"))));
    }
    auto full = expect_ok(queue_great78_keep(db(), keep("one-more", "s.mp3")));
    EXPECT_TRUE(std::holds_alternative<KeepQueueFull>(full));
    auto count = query_one(db(), "SELECT count(*) FROM great78_keeps", {}, first_i64);
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, 200);
    expect_ok(update_great78_keep(db(), 1, "done", std::nullopt, 1, 10));
    queued_id(expect_ok(queue_great78_keep(db(), keep("one-more", "s.mp3"))));
    EXPECT_TRUE(std::holds_alternative<KeepQueueFull>(
        expect_ok(queue_great78_keep(db(), keep("two-more", "s.mp3")))));
}

TEST_F(Great78, ListingLiveThenFinished) {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 33; ++i) {
        ids.push_back(
            queued_id(expect_ok(queue_great78_keep(db(), keep(fmt::format("i{}", i), "s.mp3")))));
    }
    for (int i = 0; i < 30; ++i) {
        clock_.advance_ms(i % 2);  // pairs finished in the same millisecond
        expect_ok(update_great78_keep(db(), ids[static_cast<std::size_t>(i)], "done", std::nullopt,
                                      1, 10));
    }
    auto only_live = expect_ok(list_great78_keeps(db(), 0));
    ASSERT_EQ(only_live.size(), 3u);
    EXPECT_EQ(only_live[0].id, ids[30]);
    EXPECT_EQ(only_live[2].id, ids[32]);
    auto listed = expect_ok(list_great78_keeps(db(), 20));
    ASSERT_EQ(listed.size(), 23u);
    EXPECT_EQ(listed[3].id, ids[29]);
    EXPECT_EQ(listed[4].id, ids[28]);
    EXPECT_EQ(listed[22].id, ids[10]);
}

TEST_F(Great78, RequeueRunningKeeps) {
    EXPECT_EQ(expect_ok(requeue_running_great78_keeps(db())), 0);
    const auto a = queued_id(expect_ok(queue_great78_keep(db(), keep("a", "s.mp3"))));
    const auto b = queued_id(expect_ok(queue_great78_keep(db(), keep("b", "s.mp3"))));
    queued_id(expect_ok(queue_great78_keep(db(), keep("c", "s.mp3"))));
    expect_ok(update_great78_keep(db(), a, "running", std::string_view("slow"), 2, 77));
    expect_ok(update_great78_keep(db(), b, "running", std::nullopt, 1, 5));
    clock_.advance_ms(100);
    EXPECT_EQ(expect_ok(requeue_running_great78_keeps(db())), 2);
    auto row = expect_ok(read_great78_keep(db(), a));
    EXPECT_EQ(row->state, "waiting");
    EXPECT_EQ(row->reason, "slow");
    EXPECT_EQ(row->tries, 2);
    EXPECT_EQ(row->done_bytes, 77);
    EXPECT_EQ(row->updated_ms, 1'700'000'000'000);
}

}  // namespace
}  // namespace vz::store
