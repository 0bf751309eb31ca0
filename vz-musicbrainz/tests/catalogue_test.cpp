#include "vz-musicbrainz/catalogue.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "vz-core/tests/loopback_server.h"
#include "vz-musicbrainz/client.h"
#include "vz-musicbrainz/tests/test_env.h"

namespace vz::musicbrainz {
namespace {

using testing::LoopbackResponse;
using testing::LoopbackServer;

std::string fixture(const std::string& name) {
    return testing::read_file(std::string(VZ_TEST_DATA) + "/" + name);
}

TEST(Catalogue, PathsOfTheFiveKinds) {
    const std::pair<CatalogueRequest, std::string> cases[] = {
        {CatalogueRequest::release("r1"),
         "release/r1?inc=recordings+artist-credits+release-groups+media&fmt=json"},
        {CatalogueRequest::recording("c1"),
         "recording/c1?inc=releases+media+release-groups+artist-credits+work-rels&fmt=json"},
        {CatalogueRequest::release_group_genres("g1"), "release-group/g1?inc=genres&fmt=json"},
        {CatalogueRequest::release_group_releases("g1"),
         "release?release-group=g1&inc=labels+media&fmt=json&limit=100"},
        {CatalogueRequest::release_search("Blue Hours", "Lanterns"),
         "release?query=release%3A%22Blue%20Hours%22%20AND%20artist%3A%22Lanterns%22&limit=25&"
         "fmt=json"},
        {CatalogueRequest::release_search("Blue Hours", std::nullopt),
         "release?query=release%3A%22Blue%20Hours%22&limit=25&fmt=json"},
        // A quote reaches the service as backslash and quote, a backslash doubled.
        {CatalogueRequest::release_search("Say \"Hi\"", "A\\B"),
         "release?query=release%3A%22Say%20%5C%22Hi%5C%22%22%20AND%20artist%3A%22A%5C%5CB%22&"
         "limit=25&fmt=json"},
        // An id is one path segment: nothing in it can reach another address.
        {CatalogueRequest::release("../collection/x?inc=all#y"),
         "release/..%2Fcollection%2Fx%3Finc%3Dall%23y?inc=recordings+artist-credits+release-"
         "groups+media&fmt=json"},
        {CatalogueRequest::release_group_releases("g&limit=1"),
         "release?release-group=g%26limit%3D1&inc=labels+media&fmt=json&limit=100"},
        {CatalogueRequest::recording("3F0A2B1C-5d4e-4c6b-9a8f-7e6d5c4b3a21"),
         "recording/3F0A2B1C-5d4e-4c6b-9a8f-7e6d5c4b3a21?inc=releases+media+release-groups+"
         "artist-credits+work-rels&fmt=json"},
        // Unreserved bytes stay; every byte of a multi-byte character is encoded.
        {CatalogueRequest::release_search("a-b.c_d~e+f&g=h/é", std::nullopt),
         "release?query=release%3A%22a-b.c_d~e%2Bf%26g%3Dh%2F%C3%A9%22&limit=25&fmt=json"},
    };
    for (const auto& [request, path] : cases) EXPECT_EQ(musicbrainz_lookup_path(request), path);
}

// Python's own percent-encoding, with nothing but the unreserved bytes kept.
std::string python_quote(const std::string& text) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("vz-mb-quote-" + std::to_string(::getpid()) + ".bin");
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    const std::string command =
        "python3 -c \"import sys, urllib.parse; "
        "sys.stdout.write(urllib.parse.quote(open(sys.argv[1], 'rb').read(), safe=''))\" " +
        path.string();
    std::string result;
    FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr) << "python3 is needed for this test";
    if (pipe) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.append(buffer, n);
        EXPECT_EQ(::pclose(pipe), 0) << "python3 is needed for this test";
    }
    std::filesystem::remove(path);
    return result;
}

TEST(Catalogue, SearchQueriesAreEncodedAsPythonEncodesThem) {
    const std::pair<std::string, std::optional<std::string>> searches[] = {
        {"Blue Hours", "Lanterns"},
        {"Say \"Hi\" \\o/", "A&B=C?D#E"},
        {"Fjällvind – ½ “quotes” 日本 😀", std::nullopt},
        {"tab\tline\nend ~-._!*'()+,;:@$", "100%"},
    };
    // The search syntax: a quoted term with its backslashes and quotes escaped.
    auto term = [](const std::string& text) {
        std::string out = "\"";
        for (char c : text) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out + "\"";
    };
    for (const auto& [title, artist] : searches) {
        std::string query = "release:" + term(title);
        if (artist) query += " AND artist:" + term(*artist);
        EXPECT_EQ(musicbrainz_lookup_path(CatalogueRequest::release_search(title, artist)),
                  "release?query=" + python_quote(query) + "&limit=25&fmt=json")
            << title;
    }
}

TEST(Catalogue, CacheKeys) {
    const std::pair<CatalogueRequest, std::string> cases[] = {
        {CatalogueRequest::release("r1"), "release/r1"},
        {CatalogueRequest::release("a/b?c"), "release/a/b?c"},  // keys keep the id as it is
        {CatalogueRequest::recording("c1"), "recording/c1/releases+works"},
        {CatalogueRequest::release_group_genres("g1"), "release-group/g1/genres"},
        {CatalogueRequest::release_group_releases("g1"), "release-group/g1/releases"},
        {CatalogueRequest::release_search("  Blue   Hours ", "The Lanterns"),
         "search/release?title=blue hours&artist=the lanterns"},
        {CatalogueRequest::release_search("BLUE\tHOURS", "THE\u3000LANTERNS"),
         "search/release?title=blue hours&artist=the lanterns"},
        {CatalogueRequest::release_search("Blue Hours", std::nullopt),
         "search/release?title=blue hours&artist="},
        // Quotes and backslashes stay as they are; no encoding.
        {CatalogueRequest::release_search("Say \"Hi\" \\o/", "A&B"),
         "search/release?title=say \"hi\" \\o/&artist=a&b"},
        // Unicode lower case, final sigma included.
        {CatalogueRequest::release_search("ΟΔΟΣ  ΚΑΙ", "ÅSA"),
         "search/release?title=οδος και&artist=åsa"},
    };
    for (const auto& [request, key] : cases) EXPECT_EQ(musicbrainz_lookup_key(request), key);
}

TEST(Catalogue, ArtistCreditText) {
    EXPECT_EQ(artist_credit_text({}), "");
    EXPECT_EQ(artist_credit_text({{"A", " & "}, {"B", " feat. "}, {"C", ""}}), "A & B feat. C");
    EXPECT_EQ(artist_credit_text({{"A", ""}, {"B", ""}}), "AB");
    EXPECT_EQ(artist_credit_text({{"", "x"}}), "x");
}

TEST(Catalogue, ReadsARelease) {
    auto release = read_release(fixture("release.json"));
    ASSERT_TRUE(release) << release.error();
    EXPECT_EQ(release->id, "3f0a2b1c-5d4e-4c6b-9a8f-7e6d5c4b3a21");
    EXPECT_EQ(release->title, "Blue Hours");
    EXPECT_EQ(release->artist, "The Lanterns & Mira Holt");
    EXPECT_EQ(release->date, "1998-03-02");
    EXPECT_EQ(release->country, "GB");
    EXPECT_EQ(release->status, "Official");
    EXPECT_EQ(release->cover_count, 3u);
    EXPECT_EQ(release->group.id, "0b1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d");
    EXPECT_EQ(release->group.primary_type, "Album");
    EXPECT_EQ(release->group.first_release_date, "1998-03-02");
    ASSERT_EQ(release->media.size(), 2u);

    const CatalogueMedium& cd = release->media[0];
    EXPECT_EQ(cd.title, "");
    EXPECT_EQ(cd.format, "CD");
    EXPECT_EQ(cd.position, 1u);
    EXPECT_EQ(cd.track_count, 3u);
    ASSERT_EQ(cd.tracks.size(), 2u);  // the track without a recording is left out
    EXPECT_EQ(
        cd.tracks[0],
        (CatalogueTrack{"c0000000-0000-4000-8000-000000000001", "1", "Harbour Lights", 241306,
                        "d0000000-0000-4000-8000-000000000001", "The Lanterns & Mira Holt", 1}));
    EXPECT_EQ(cd.tracks[1].title, "Fjällvind \"live\"");
    EXPECT_EQ(cd.tracks[1].length, std::nullopt);
    EXPECT_EQ(cd.tracks[1].artist, "Åsa Lind feat. The Lanterns");

    const CatalogueMedium& bonus = release->media[1];
    EXPECT_EQ(bonus.title, "Bonus Disc");
    EXPECT_EQ(bonus.format, std::nullopt);
    ASSERT_EQ(bonus.tracks.size(), 1u);
    EXPECT_EQ(bonus.tracks[0].number, "A1");
    // A track credited to nobody takes the release's artist.
    EXPECT_EQ(bonus.tracks[0].artist, "The Lanterns & Mira Holt");
}

TEST(Catalogue, EmptyTextsOfAReleaseBecomeNoneWhereTheResultsSaySo) {
    auto release = read_release(R"({
        "id": "r", "title": "T", "date": "", "status": null, "country": "",
        "release-group": {"id": "g", "primary-type": "", "first-release-date": ""},
        "media": [{"position": 1, "track-count": 2, "format": "",
                   "tracks": [{"id": "t1", "position": 1}, {"id": "t2", "position": 2}]}]
    })");
    ASSERT_TRUE(release) << release.error();
    EXPECT_EQ(release->date, std::nullopt);
    EXPECT_EQ(release->status, std::nullopt);
    EXPECT_EQ(release->country, std::nullopt);
    EXPECT_EQ(release->group.first_release_date, std::nullopt);
    EXPECT_EQ(release->group.primary_type, "");  // an empty primary type stays
    EXPECT_EQ(release->artist, "");
    EXPECT_EQ(release->cover_count, 0u);
    ASSERT_EQ(release->media.size(), 1u);
    EXPECT_EQ(release->media[0].format, std::nullopt);
    EXPECT_TRUE(release->media[0].tracks.empty());  // the medium stays, its tracks go
}

TEST(Catalogue, ReadsARecordingWithItsPlacementsAndWorks) {
    auto recording = read_recording(fixture("recording.json"));
    ASSERT_TRUE(recording) << recording.error();
    EXPECT_EQ(recording->id, "d0000000-0000-4000-8000-000000000001");
    EXPECT_EQ(recording->title, "Harbour Lights");
    EXPECT_EQ(recording->length, 241306u);
    EXPECT_EQ(recording->disambiguation, std::nullopt);
    EXPECT_EQ(recording->artist, "Lanterns & Mira Holt");
    EXPECT_TRUE(recording->releases_complete);

    ASSERT_EQ(recording->placements.size(), 3u);  // the release without media gives none
    const RecordingPlacement& first = recording->placements[0];
    EXPECT_EQ(first.release_id, "3f0a2b1c-5d4e-4c6b-9a8f-7e6d5c4b3a21");
    EXPECT_EQ(first.release_title, "Blue Hours");
    EXPECT_EQ(first.release_artist, "The Lanterns & Mira Holt");
    EXPECT_EQ(first.date, "1998-03-02");
    EXPECT_EQ(first.status, "Official");
    EXPECT_EQ(first.medium_position, 1u);
    EXPECT_EQ(first.medium_track_count, 11u);
    EXPECT_EQ(first.medium_format, "CD");
    EXPECT_EQ(first.track_position, 1u);
    EXPECT_EQ(first.track_title, "Harbour Lights");
    EXPECT_EQ(first.track_length, 241306u);

    const RecordingPlacement& compiled = recording->placements[1];
    EXPECT_EQ(compiled.release_artist, "Various Artists");
    EXPECT_EQ(compiled.date, std::nullopt);
    EXPECT_EQ(compiled.status, std::nullopt);
    EXPECT_EQ(compiled.group.first_release_date, std::nullopt);
    EXPECT_EQ(compiled.group.secondary_types, std::vector<std::string>{"Compilation"});
    EXPECT_EQ(compiled.medium_format, "Digital Media");
    EXPECT_EQ(compiled.track_position, 7u);
    EXPECT_EQ(compiled.track_title, std::nullopt);
    EXPECT_EQ(compiled.track_length, std::nullopt);

    const RecordingPlacement& untracked = recording->placements[2];
    EXPECT_EQ(untracked.release_id, compiled.release_id);
    EXPECT_EQ(untracked.medium_position, 2u);
    EXPECT_EQ(untracked.medium_track_count, 18u);
    EXPECT_EQ(untracked.medium_format, std::nullopt);
    EXPECT_EQ(untracked.track_position, std::nullopt);
    EXPECT_EQ(untracked.track_title, std::nullopt);
    EXPECT_EQ(untracked.track_length, std::nullopt);

    ASSERT_EQ(recording->works.size(), 2u);
    EXPECT_EQ(recording->works[0],
              (RecordingWork{
                  "e0000000-0000-4000-8000-000000000001", "Harbour Lights", {"live", "partial"}}));
    EXPECT_EQ(recording->works[1], (RecordingWork{"e0000000-0000-4000-8000-000000000003", "", {}}));
}

std::string recording_with_releases(int count) {
    std::string releases;
    for (int i = 0; i < count; ++i) {
        if (i) releases += ",";
        releases +=
            R"({"id":"r)" + std::to_string(i) + R"(","title":"T","release-group":{"id":"g"}})";
    }
    return R"({"id":"c","title":"T","releases":[)" + releases + "]}";
}

TEST(Catalogue, ReleasesAreCompleteBelowTwentyFive) {
    for (const auto& [count, complete] :
         {std::pair{0, true}, std::pair{24, true}, std::pair{25, false}, std::pair{26, false}}) {
        auto recording = read_recording(recording_with_releases(count));
        ASSERT_TRUE(recording) << recording.error();
        EXPECT_EQ(recording->releases_complete, complete) << count;
        EXPECT_TRUE(recording->placements.empty());
    }
}

TEST(Catalogue, ReadsSearchHitsInTheServicesOrder) {
    auto hits = read_hits(fixture("search.json"));
    ASSERT_TRUE(hits) << hits.error();
    ASSERT_EQ(hits->size(), 2u);
    const CatalogueHit& a = (*hits)[0];
    EXPECT_EQ(a.id, "3f0a2b1c-5d4e-4c6b-9a8f-7e6d5c4b3a21");
    EXPECT_EQ(a.artist, "The Lanterns & Mira Holt");
    EXPECT_EQ(a.score, 100u);
    EXPECT_EQ(a.track_count, 11u);
    EXPECT_EQ(a.barcode, "724385482723");
    EXPECT_EQ(a.formats, (std::vector<std::optional<std::string>>{"CD", std::nullopt}));
    EXPECT_EQ(a.group_id, "0b1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d");
    EXPECT_EQ(a.primary_type, "Album");
    EXPECT_EQ(a.secondary_types, std::vector<std::string>{"Live"});
    ASSERT_EQ(a.labels.size(), 3u);
    EXPECT_EQ(a.labels[0], (HitLabel{"Harbour Records", "CDLAN 7"}));
    EXPECT_EQ(a.labels[1], (HitLabel{std::nullopt, std::nullopt}));  // "" name, "[none]"
    EXPECT_EQ(a.labels[2], (HitLabel{std::nullopt, std::nullopt}));  // nulls

    const CatalogueHit& b = (*hits)[1];
    EXPECT_EQ(b.title, "Blue Hours \\ Remixed");
    EXPECT_EQ(b.artist, "");
    EXPECT_EQ(b.score, 87u);
    EXPECT_EQ(b.status, std::nullopt);
    EXPECT_EQ(b.barcode, std::nullopt);  // empty becomes none here
    EXPECT_EQ(b.disambiguation, std::nullopt);
    EXPECT_EQ(b.group_id, std::nullopt);
    EXPECT_EQ(b.primary_type, std::nullopt);
    EXPECT_TRUE(b.secondary_types.empty());
    EXPECT_TRUE(b.formats.empty());
}

TEST(Catalogue, GenresByCountThenName) {
    auto genres = read_genres(fixture("genres.json"));
    ASSERT_TRUE(genres) << genres.error();
    std::vector<std::pair<std::string, std::uint32_t>> got;
    for (const auto& g : *genres) got.emplace_back(g.name, g.count);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::uint32_t>>{
                       {"pop", 5}, {"jazz", 3}, {"rock", 3}, {"dream pop", 0}}));
    auto none = read_genres(R"({"id":"g"})");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    // Byte order: upper case before lower case.
    auto bytes = read_genres(R"({"genres":[{"name":"b"},{"name":"B"},{"name":"a"}]})");
    ASSERT_TRUE(bytes);
    EXPECT_EQ((*bytes)[0].name, "B");
    EXPECT_EQ((*bytes)[1].name, "a");
    EXPECT_EQ((*bytes)[2].name, "b");
}

TEST(Catalogue, ReadingFailuresNameTheAnswerAndThePlace) {
    const std::string error_body =
        R"({"error":"Not Found","help":"For usage, please see: https://musicbrainz.org/development/mmd"})";
    auto hits = read_hits(error_body);
    ASSERT_FALSE(hits);
    EXPECT_TRUE(hits.error().starts_with(
        "unexpected MusicBrainz answer: missing field `releases` at line 1 column "))
        << hits.error();
    EXPECT_TRUE(read_release("").error().starts_with("unexpected MusicBrainz answer: "));
    auto recording = read_recording("{\"id\":\"c\"}");
    EXPECT_TRUE(recording.error().starts_with(
        "unexpected MusicBrainz answer: missing field `title` at line 1 column "))
        << recording.error();
    auto genres = read_genres(R"({"genres":[{"name":"a","count":-1}]})");
    EXPECT_TRUE(genres.error().starts_with("unexpected MusicBrainz answer: ")) << genres.error();
}

TEST(Catalogue, CreditedNamesOfAnAnswer) {
    // The recording answer credits "The Lanterns" as "Lanterns" and "Mira
    // Holtzmann" as "Mira Holt", several times; each pair comes once, in the
    // order met walking keys in byte order.
    EXPECT_EQ(
        read_credited_names(fixture("recording.json")),
        (std::vector<CreditedName>{{"Lanterns", "The Lanterns"}, {"Mira Holt", "Mira Holtzmann"}}));
    EXPECT_EQ(read_credited_names(fixture("release.json")),
              (std::vector<CreditedName>{{"Mira Holt", "Mira Holtzmann"}}));
    // In the search answer the differing credit has no "joinphrase": not a credit.
    EXPECT_TRUE(read_credited_names(fixture("search.json")).empty());
    EXPECT_TRUE(read_credited_names("not json").empty());
    EXPECT_TRUE(read_credited_names("").empty());
    // An empty credited name adds nothing; nested credits inside other values
    // are found.
    EXPECT_EQ(read_credited_names(R"([
        {"name": "", "joinphrase": "", "artist": {"name": "X"}},
        {"other": {"deep": [{"name": "Bee", "joinphrase": "", "artist": {"name": "B"}}]}},
        {"name": "Cee", "joinphrase": "", "artist": {"name": 5}}
    ])"),
              (std::vector<CreditedName>{{"Bee", "B"}}));
}

TEST(Catalogue, TheCatalogueAsksThePercentEncodedSearchAndReadsTheAnswer) {
    LoopbackServer server;
    server.script({LoopbackResponse::text(200, R"({"releases":[]})")});
    std::string base = server.url() + "/ws/2";
    MusicBrainzClient client = musicbrainz_client_new(build_musicbrainz_agent(base), base, {});
    client.network = std::make_shared<core::NetworkGate>();
    MusicBrainzCatalogue catalogue(std::move(client));
    const CatalogueLookups& lookups = catalogue;
    EXPECT_EQ(lookups.service_label(), "musicbrainz.org/ws/2");
    EXPECT_EQ(lookups.fixed_value(), 2u);
    auto fetched = lookups.fetch_answer(CatalogueRequest::release_search("Blue Hours", "Lanterns"));
    ASSERT_TRUE(fetched.is_answer()) << fetched.text;
    EXPECT_EQ(server.requests().at(0).target,
              "/ws/2/release?query=release%3A%22Blue%20Hours%22%20AND%20artist%3A%22Lanterns%22"
              "&limit=25&fmt=json");
    auto hits = lookups.read_hits(fetched.text);
    ASSERT_TRUE(hits) << hits.error();
    EXPECT_TRUE(hits->empty());
    server.script({LoopbackResponse::text(404, "{}")});
    auto not_found = lookups.fetch_answer(CatalogueRequest::release("x"));
    EXPECT_TRUE(not_found.is_not_found());
    EXPECT_EQ(server.requests().at(1).target,
              "/ws/2/release/x?inc=recordings+artist-credits+release-groups+media&fmt=json");
}

}  // namespace
}  // namespace vz::musicbrainz
