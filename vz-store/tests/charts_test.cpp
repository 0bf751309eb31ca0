#include "vz-store/charts.h"

#include <gtest/gtest.h>

#include "vz-core/clock.h"
#include "vz-store/tests/measure_fixture.h"

namespace vz::store {
namespace {

using namespace testing;

ChartEntryInput entry(std::string title, std::uint32_t rank, std::string artist = "Band") {
    return ChartEntryInput{std::move(title), std::move(artist), std::nullopt, rank, rank, 1};
}

ChartWeekInput week(std::string date, std::vector<ChartEntryInput> entries) {
    return ChartWeekInput{std::move(date), std::move(entries)};
}

ChartMatchInput match(std::int64_t song, std::string version = "single") {
    return ChartMatchInput{song, "tags", "lead", std::move(version), "", true};
}

struct Charts : ::testing::Test {
    TestLibrary lib;
    Db& db = lib.db();
    std::int64_t source = make_source(db);

    std::int64_t load(std::vector<ChartWeekInput> weeks) {
        return expect_ok(load_chart_weeks(db, weeks));
    }
    std::int64_t song_id(std::string_view title) {
        for (const auto& s : expect_ok(list_chart_song_rows(db))) {
            if (s.title == title) return s.id;
        }
        ADD_FAILURE() << "no song " << title;
        return 0;
    }
    void matches(std::int64_t file, std::vector<ChartMatchInput> list,
                 std::optional<std::uint32_t> year = std::nullopt) {
        expect_ok(write_file_chart_matches(db, file, 7, year, {}, list));
    }
};

TEST_F(Charts, LoadingComputesFiguresOverAllWeeks) {
    EXPECT_EQ(load({week("2020-01-04", {entry("A", 1), entry("B", 2)}),
                    week("2020-01-11", {entry("B", 1), entry("A", 3)}),
                    week("2020-01-18", {entry("B", 1)})}),
              5);
    EXPECT_EQ(expect_ok(list_chart_song_rows(db)).size(),
              2u);  // one song per (title, artist)
    const auto a = expect_ok(read_chart_song_row(db, song_id("A")));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->peak, 1u);
    EXPECT_EQ(a->weeks, 2u);
    EXPECT_EQ(a->weeks_at_1, 1u);
    EXPECT_EQ(a->first_week, "2020-01-04");
    EXPECT_EQ(a->last_week, "2020-01-11");
    const auto b = expect_ok(read_chart_song_row(db, song_id("B")));
    EXPECT_EQ(b->weeks_at_1, 2u);
    EXPECT_EQ(b->peak, 1u);

    auto w = expect_ok(list_chart_week(db, "2020-01-11"));
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].song.title, "B");
    EXPECT_EQ(w[1].rank, 3u);
    EXPECT_TRUE(expect_ok(list_chart_week(db, "2021-01-01")).empty());
    EXPECT_EQ(expect_ok(list_chart_run(db, song_id("A"))),
              (std::vector<ChartRunEntry>{{"2020-01-04", 1}, {"2020-01-11", 3}}));
    EXPECT_EQ(expect_ok(count_chart_history(db)),
              (ChartHistoryCounts{3, "2020-01-04", "2020-01-18", 2, 5}));
}

TEST_F(Charts, ReloadingAWeekReplacesItsEntries) {
    load({week("2020-01-04", {entry("A", 1), entry("Gone", 2), entry("Stays", 3)}),
          week("2020-01-11", {entry("Stays", 1)})});
    const auto gone = song_id("Gone");
    const auto stays = song_id("Stays");
    const auto file = make_file(db, source, std::nullopt);
    matches(file, {match(gone), match(stays)});

    EXPECT_EQ(load({week("2020-01-04", {entry("A", 2), entry("New", 1)})}), 2);
    EXPECT_EQ(expect_ok(read_chart_song_row(db, gone)), std::nullopt);
    EXPECT_EQ(expect_ok(list_chart_matches_of_file(db, file)).size(), 1u);
    const auto s = expect_ok(read_chart_song_row(db, stays));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->weeks, 1u);
    EXPECT_EQ(s->first_week, "2020-01-11");
    EXPECT_EQ(expect_ok(read_chart_song_row(db, song_id("A")))->peak, 2u);
    EXPECT_EQ(count_rows(db, "SELECT entries FROM chart_weeks WHERE date = '2020-01-04'"), 2);
    EXPECT_EQ(expect_ok(count_chart_history(db)).entries, 3);
}

TEST_F(Charts, LoadingIsAllOrNothing) {
    load({week("2020-01-04", {entry("A", 1)})});
    auto bad = std::vector{week("2020-01-04", {entry("B", 1)}),
                           week("2020-01-11", {entry("C", 1), entry("D", 1)})};
    EXPECT_FALSE(load_chart_weeks(db, bad));
    EXPECT_EQ(expect_ok(list_chart_week(db, "2020-01-04"))[0].song.title, "A");
    EXPECT_EQ(expect_ok(count_chart_history(db)),
              (ChartHistoryCounts{1, "2020-01-04", "2020-01-04", 1, 1}));
}

TEST_F(Charts, EmptyLoadAndUncomputedFigures) {
    sql(db, "INSERT INTO chart_songs (title, artist) VALUES ('Raw', 'X')");
    EXPECT_EQ(load({}), 0);
    const auto raw = expect_ok(list_chart_song_rows(db));
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].peak, 0u);
    EXPECT_EQ(raw[0].first_week, "");
    EXPECT_EQ(expect_ok(count_chart_history(db)),
              (ChartHistoryCounts{0, std::nullopt, std::nullopt, 1, 0}));
}

TEST_F(Charts, NeighbourAndNearestWeeks) {
    load({week("2020-01-04", {entry("A", 1)}), week("2020-01-18", {entry("A", 1)})});
    EXPECT_EQ(expect_ok(neighbour_chart_weeks(db, "2020-01-10")),
              (std::pair<std::optional<std::string>, std::optional<std::string>>{"2020-01-04",
                                                                                 "2020-01-18"}));
    EXPECT_EQ(expect_ok(neighbour_chart_weeks(db, "2020-01-04")).first, std::nullopt);
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"2020-01-11", "2020-01-18"},  // exactly between: the later week
        {"2020-01-10", "2020-01-04"},       {"2020-01-12", "2020-01-18"},
        {"2019-01-01", "2020-01-04"},       {"2030-01-01", "2020-01-18"},
        {"2020-01-11 06:00", "2020-01-18"}, {"2020-01-10 18:00", "2020-01-04"},
        {"not a date", std::nullopt},
    };
    for (const auto& [date, nearest] : cases) {
        EXPECT_EQ(expect_ok(nearest_chart_week(db, date)), nearest) << date;
    }
    EXPECT_EQ(expect_ok(list_chart_week_dates(db)),
              (std::vector<std::string>{"2020-01-04", "2020-01-18"}));
}

TEST_F(Charts, Syncs) {
    core::TestClock clock(1'000);
    EXPECT_EQ(expect_ok(read_latest_chart_syncs(db)).first, std::nullopt);
    EXPECT_EQ(expect_ok(last_loaded_chart_sync_id(db)), 0);
    const auto first = expect_ok(record_chart_sync(db, "up-to-date", 0, 0, {}, 10, 20));
    EXPECT_EQ(expect_ok(last_chart_sync_at(db)), 1'000);
    clock.advance_ms(1'000);
    expect_ok(record_chart_sync(db, "offline", 0, 0, {}, 0, 0));
    EXPECT_EQ(expect_ok(last_chart_sync_at(db)), 1'000);
    auto [newest, loaded] = expect_ok(read_latest_chart_syncs(db));
    EXPECT_EQ(newest->mode, "offline");
    EXPECT_EQ(loaded, std::nullopt);
    EXPECT_EQ(expect_ok(read_last_chart_sync(db, false))->skipped, std::vector<std::string>{});
    EXPECT_EQ(expect_ok(read_chart_song_row(db, 1)), std::nullopt);

    load({week("2020-01-04", {entry("A", 1)})});
    const SkippedWeek skipped[] = {{"2020-01-11", "missing"}, {"2020-01-18", "bad"}};
    const auto third = expect_ok(record_chart_sync(db, "catchup", 1, 1, skipped, 5, 6));
    EXPECT_EQ(count_rows(db, "SELECT skipped = ?1 FROM chart_syncs WHERE id = ?2",
                         {"2020-01-11: missing\n2020-01-18: bad", third}),
              1);
    const auto row = expect_ok(read_last_chart_sync(db, true));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->id, third);
    EXPECT_EQ(row->latest, "2020-01-04");
    EXPECT_EQ(row->weeks_skipped, 2);
    EXPECT_EQ(row->skipped, (std::vector<std::string>{"2020-01-11: missing", "2020-01-18: bad"}));
    EXPECT_EQ(expect_ok(last_loaded_chart_sync_id(db)), third);
    EXPECT_NE(first, third);

    // The stored lines are cut at line feeds, a carriage return before one
    // dropped.
    sql(db, "UPDATE chart_syncs SET skipped = ?1 WHERE id = ?2", {"a\r\n\nb\n", third});
    EXPECT_EQ(expect_ok(read_last_chart_sync(db, true))->skipped,
              (std::vector<std::string>{"a", "", "b"}));
}

TEST_F(Charts, MatchesLeaveOutMashupsButTheSignatureCountsThem) {
    load({week("2020-01-04", {entry("A", 1), entry("B", 2), entry("C", 3)}),
          week("2021-02-06", {entry("B", 1)})});
    const auto a = song_id("A"), b = song_id("B"), c = song_id("C");
    const auto f1 = make_file(db, source, std::nullopt);
    const auto f2 = make_file(db, source, std::nullopt);
    const auto before = expect_ok(chart_matches_signature(db));
    matches(f1, {match(a), match(b, "mashup")});
    const auto with_one = expect_ok(chart_matches_signature(db));
    EXPECT_NE(before, with_one);
    matches(f2, {match(c, "mashup")});
    EXPECT_NE(expect_ok(chart_matches_signature(db)), with_one);

    EXPECT_EQ(expect_ok(list_chart_matches(db)).size(), 1u);
    EXPECT_TRUE(expect_ok(list_chart_matches_of_song(db, b)).empty());
    EXPECT_TRUE(expect_ok(list_chart_matches_of_file(db, f2)).empty());
    EXPECT_FALSE(expect_ok(best_chart_song_per_file(db)).contains(f2));
    const auto years = expect_ok(list_chart_years_of_matched_songs(db));
    EXPECT_EQ(years, (ChartYears{{a, {2020}}}));
    EXPECT_EQ(expect_ok(list_chart_years_of_songs(db, std::vector{b, c, a + b + c})),
              (ChartYears{{b, {2020, 2021}}, {c, {2020}}}));

    // The signature formula: count rotated, the sum and the loaded sync mixed in.
    const std::uint64_t count = 3;
    const std::uint64_t sum = (f1 * 1000003 + a) % 1000000007 + (f1 * 1000003 + b) % 1000000007 +
                              (f2 * 1000003 + c) % 1000000007;
    EXPECT_EQ(expect_ok(chart_matches_signature(db)), (count << 32) ^ sum);
    const auto sync = expect_ok(record_chart_sync(db, "full", 2, 4, {}, 0, 0));
    EXPECT_EQ(expect_ok(chart_matches_signature(db)),
              (count << 32) ^ sum ^ (static_cast<std::uint64_t>(sync) * 0x9E3779B97F4A7C15ULL));
}

TEST_F(Charts, YearsOfALongListOfSongs) {
    load({week("1999-12-25", {entry("A", 1)}), week("2000-01-01", {entry("B", 1)})});
    const auto a = song_id("A"), b = song_id("B");
    // More ids than one statement takes: the real ones sit in the first and
    // the last batch.
    std::vector<std::int64_t> ids = {a};
    for (std::int64_t i = 0; i < 1'199; ++i) ids.push_back(a + b + 1'000 + i);
    ids.push_back(b);
    EXPECT_EQ(expect_ok(list_chart_years_of_songs(db, ids)),
              (ChartYears{{a, {1999}}, {b, {2000}}}));
    EXPECT_TRUE(expect_ok(list_chart_years_of_songs(db, {})).empty());
}

TEST_F(Charts, BestSongPerFile) {
    // X and Y both peak at 1 for 2 weeks; Z peaks at 2.
    load({week("2020-01-04", {entry("X", 1), entry("Y", 2), entry("Z", 3)}),
          week("2020-01-11", {entry("Y", 1), entry("X", 2), entry("Z", 4)})});
    const auto x = song_id("X"), y = song_id("Y"), z = song_id("Z");
    const auto f1 = make_file(db, source, std::nullopt);
    const auto f2 = make_file(db, source, std::nullopt);
    matches(f1, {match(z), match(y), match(x)});
    matches(f2, {match(y), match(z)});
    const auto best = expect_ok(best_chart_song_per_file(db));
    EXPECT_EQ(best.at(f1), (BestChartSong{std::min(x, y), 1, 2}));
    EXPECT_EQ(best.at(f2).song_id, y);
}

TEST_F(Charts, PeriodTopSongs) {
    load({week("2020-01-04", {entry("A", 2), entry("B", 1)}),
          week("2020-01-11", {entry("A", 1), entry("B", 2)}),
          week("2020-01-18", {entry("A", 1), entry("C", 2)}), week("2020-01-25", {entry("C", 1)})});
    auto top = expect_ok(list_period_top_songs(db, "2020-01-04", "2020-01-18"));
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].song.title, "A");  // at 1 twice in the whole history
    EXPECT_EQ(top[0].weeks_at_best, 2u);
    EXPECT_EQ(top[0].weeks, 3u);
    EXPECT_EQ(top[1].song.title, "B");
    EXPECT_EQ(top[2].song.title, "C");
    EXPECT_EQ(top[2].best_rank, 2u);
    EXPECT_EQ(top[2].first_week, "2020-01-18");
    auto by = expect_ok(count_songs_by_year_and_decade(db));
    EXPECT_EQ(by.first, (std::map<std::string, std::int64_t>{{"2020", 3}}));
    EXPECT_EQ(by.second, (std::map<std::string, std::int64_t>{{"2020s", 3}}));
}

TEST_F(Charts, FileMatchesNamesAndInputs) {
    load({week("1965-01-02", {entry("A", 1)}), week("1970-01-03", {entry("B", 1)})});
    const auto a = song_id("A"), b = song_id("B");
    const auto tagged = make_file(db, source, std::nullopt);
    const auto untagged = make_file(db, source, std::nullopt);
    const auto nothing = make_file(db, source, std::nullopt);
    const ChartNameInput names[] = {{"A", "Band", "band", "tags"}, {"A!", "Band", "band", "id"}};
    expect_ok(write_file_chart_matches(db, tagged, 11, 1999, names, std::vector{match(a)}));
    expect_ok(write_file_chart_matches(db, untagged, 12, std::nullopt, {},
                                       std::vector{match(b), match(a)}));
    EXPECT_EQ(expect_ok(read_file_tag_year(db, nothing)), std::nullopt);
    EXPECT_EQ(expect_ok(read_file_tag_year(db, untagged)),
              std::optional<std::optional<std::uint32_t>>(std::in_place));
    EXPECT_EQ(expect_ok(read_file_tag_year(db, tagged)), std::optional(std::optional(1999u)));
    EXPECT_EQ(expect_ok(read_tag_year(db, untagged)), std::nullopt);
    EXPECT_EQ(expect_ok(list_first_chart_years_of_untagged_files(db)),
              (std::map<std::int64_t, std::uint32_t>{{untagged, 1965}}));
    EXPECT_EQ(expect_ok(list_chart_match_sigs(db)),
              (std::map<std::int64_t, std::int64_t>{{tagged, 11}, {untagged, 12}}));
    auto of_file = expect_ok(list_chart_names_of_file(db, tagged));
    ASSERT_EQ(of_file.size(), 2u);
    EXPECT_EQ(of_file[1].via, "id");
    const std::vector<std::string> keys = {"band", "nobody", "band"};
    EXPECT_EQ(expect_ok(list_chart_names_by_artist_keys(db, keys)).size(), 4u);

    // A later run with no match keeps the inputs row and drops the names.
    expect_ok(write_file_chart_matches(db, tagged, 13, std::nullopt, {}, {}));
    EXPECT_TRUE(expect_ok(list_chart_matches_of_file(db, tagged)).empty());
    EXPECT_TRUE(expect_ok(list_chart_names(db)).empty());
    EXPECT_EQ(expect_ok(list_chart_match_sigs(db)).at(tagged), 13);

    // A match of an unknown song is refused and the earlier matches stay.
    EXPECT_FALSE(write_file_chart_matches(db, untagged, 14, std::nullopt, names,
                                          std::vector{match(a), match(a + b + 100)}));
    EXPECT_EQ(expect_ok(list_chart_matches_of_file(db, untagged)).size(), 2u);
    EXPECT_EQ(expect_ok(list_chart_match_sigs(db)).at(untagged), 12);
}

TEST_F(Charts, NameTagsOfContents) {
    const auto c = make_content(db);
    const auto bare = make_content(db);
    const auto none = make_content(db);
    const auto file = make_file(db, source, c);
    make_file(db, source, c);  // a second copy without outside tags
    auto tag = [&](std::int64_t content, int ord, std::string_view type, std::string_view key,
                   std::string_view value) {
        sql(db,
            "INSERT INTO tag_assertions (content_id, ord, tag_type, key, value) "
            "VALUES (?1, ?2, ?3, ?4, ?5)",
            {content, ord, type, key, value});
    };
    tag(c, 0, "Id3v2", "TIT2", "Song ");
    tag(c, 1, "Id3v2", "TIT2", "Song");
    tag(c, 2, "Id3v2", "TPE1", "Band");
    tag(c, 3, "Id3v2", "TDRC", "1999");
    tag(c, 4, "Id3v2", "TALB", "Album");
    tag(bare, 0, "Id3v2", "TALB", "Only an album");
    sql(db,
        "INSERT INTO external_tags (source_id, rel_path, provider, ord, key, "
        "value) "
        "SELECT source_id, rel_path, 'MusicBrainz', 0, 'title', 'Song "
        "(Remaster)' FROM files "
        "WHERE id = ?1",
        {file});

    const auto raw = expect_ok(collect_name_tags(db));
    ASSERT_TRUE(raw.contains(c));
    EXPECT_EQ(raw.at(c).front().tag_type, "External:MusicBrainz");
    EXPECT_EQ(raw.at(c).front().order_class, -1);
    EXPECT_EQ(raw.at(c).size(), 5u);
    EXPECT_FALSE(raw.contains(bare));

    sql(db,
        "INSERT INTO tag_assertions (content_id, ord, tag_type, key, value) "
        "VALUES (?1, 0, 'Id3v2', 'TIT2', '')",
        {none});
    const auto entries = expect_ok(list_chart_tags_by_content(db));
    using core::TagKey;
    const std::vector<std::pair<TagKey, std::string>> expected = {
        {TagKey::Title, "Song (Remaster)"},
        {TagKey::Title, "Song"},
        {TagKey::Artist, "Band"},
        {TagKey::Date, "1999"}};
    EXPECT_EQ(entries.at(c), expected);
    EXPECT_FALSE(entries.contains(bare));
    ASSERT_TRUE(entries.contains(none));  // a row, but no value under the four keys
    EXPECT_TRUE(entries.at(none).empty());
}

TEST_F(Charts, WhatTheMatchingReads) {
    const auto c = make_content(db);
    make_analysis(db, c, "flac", "ok", 180'000);
    const auto f1 = make_file(db, source, c);
    const auto f2 = make_file(db, source, std::nullopt, false);
    make_file(db, source, std::nullopt, true, "image");
    EXPECT_EQ(expect_ok(list_audio_files_for_matching(db)),
              (std::vector<FileForMatching>{{f1, c, true, 180'000},
                                            {f2, std::nullopt, false, std::nullopt}}));

    const auto id = insert_row(db,
                               "INSERT INTO identifications (content_id, identifier, "
                               "identifier_version, corpus) VALUES (?1, 'printwell', 1, 'x')",
                               {c});
    auto cand = [&](int rank, std::optional<std::string> title, bool confident) {
        sql(db,
            "INSERT INTO id_candidates (identification_id, rank, recording_mbid, "
            "title, artist, "
            "ber, confident) VALUES (?1, ?2, ?3, ?4, 'Band', 0.1, ?5)",
            {id, rank, "rec" + std::to_string(rank), title, confident});
    };
    cand(0, "One", true);
    cand(1, std::nullopt, true);
    cand(2, "Three", false);
    cand(3, "Four", true);
    EXPECT_EQ(
        expect_ok(list_confident_names_of_content(db, c)),
        (std::vector<std::pair<std::string, std::string>>{{"One", "Band"}, {"Four", "Band"}}));
    const auto top = expect_ok(list_confident_top_candidates(db));
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].recording_mbid, "rec0");
}

}  // namespace
}  // namespace vz::store
