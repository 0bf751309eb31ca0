#include "vz-core/tags.h"

#include <gtest/gtest.h>

#include <sstream>

#include "outside_tool.h"

namespace vz::core {
namespace {

TagAssertion tag(std::string type, std::string key, std::string value) {
    return TagAssertion{std::move(type), std::move(key), std::move(value), {}, {}, {}, {}};
}

TEST(TagKeys, KeyTableOfEachFormat) {
    struct Case {
        std::string_view type, key;
        std::optional<TagKey> expected;
    };
    const Case cases[] = {
        {"VorbisComments", "TITLE", TagKey::Title},
        {"VorbisComments", "title", TagKey::Title},
        {"VorbisComments", "Album Artist", TagKey::AlbumArtist},
        {"VorbisComments", "totaltracks", TagKey::TrackTotal},
        {"VorbisComments", "OriginalYear", TagKey::OriginalDate},
        {"VorbisComments", "musicbrainz_releasegroupid", TagKey::MusicBrainzReleaseGroupId},
        {"VorbisComments", "TIT2", std::nullopt},
        {"Ape", "Artist", TagKey::Artist},
        {"Ape", "Year", TagKey::Date},
        {"External", "acoustid_id", TagKey::AcoustIdId},
        {"External:discogs", "title", TagKey::Title},
        {"Externals", "TITLE", std::nullopt},
        {"Id3v2", "TIT2", TagKey::Title},
        {"Id3v2", "tit2", std::nullopt},
        {"Id3v2", "TYER", TagKey::Date},
        {"Id3v2", "TORY", TagKey::OriginalDate},
        {"Id3v2", "TXXX:MusicBrainz Album Id", TagKey::MusicBrainzAlbumId},
        {"Id3v2", "TXXX:MUSICBRAINZ ALBUM ID", std::nullopt},
        {"Id3v2", "TXXX:Acoustid Id", TagKey::AcoustIdId},
        {"Id3v2", "UFID:http://musicbrainz.org", TagKey::MusicBrainzTrackId},
        {"Id3v2", "TITLE", std::nullopt},
        {"Id3v1", "TITLE", TagKey::Title},
        {"Id3v1", "TRACK", TagKey::TrackNumber},
        {"Id3v1", "ALBUMARTIST", std::nullopt},
        {"Id3v1", "title", std::nullopt},
        {"Mp4Ilst", "\xc2\xa9nam", TagKey::Title},
        {"Mp4Ilst",
         "\xc2\xa9"
         "day",
         TagKey::Date},
        {"Mp4Ilst", "trkn", TagKey::TrackNumber},
        {"Mp4Ilst", "----:com.apple.iTunes:MusicBrainz Release Group Id",
         TagKey::MusicBrainzReleaseGroupId},
        {"Mp4Ilst", "TRKN", std::nullopt},
        {"Mp4Mdta", "\xc2\xa9nam", std::nullopt},
        {"Mp4Mdta", "TITLE", std::nullopt},
        {"Asf", "Author", TagKey::Artist},
        {"Asf", "WM/OriginalReleaseYear", TagKey::OriginalDate},
        {"Asf", "MusicBrainz/Album Artist Id", TagKey::MusicBrainzAlbumArtistId},
        {"Asf", "author", std::nullopt},
        {"RiffInfo", "IPRD", TagKey::Album},
        {"RiffInfo", "IGNR", TagKey::Genre},
        {"RiffInfo", "TPE2", std::nullopt},
        {"AiffText", "TITLE", std::nullopt},
        {"Matroska", "TITLE", std::nullopt},
        {"VorbisComments", "", std::nullopt},
        {"VorbisComments", std::string_view("MUSICBRAINZ_ALBUMARTISTID_AND_MORE_XXXXXXXXXXX"),
         std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tag_key_of(c.type, c.key), c.expected) << c.type << " / " << c.key;
    }
}

TEST(TagMaps, EqualTextsAcrossFormatsKeepTheFirstRow) {
    TagMap map = build_tag_map(std::vector<TagAssertion>{tag("VorbisComments", "TITLE", "Song"),
                                                         tag("Id3v2", "TIT2", "Song")});
    ASSERT_EQ(tag_values(map, TagKey::Title).size(), 1u);
    EXPECT_EQ(tag_values(map, TagKey::Title)[0], (TagValue{"Song", "VorbisComments", "TITLE"}));
}

TEST(TagMaps, DifferentTextsAreOrderedBySourceRank) {
    TagMap map = build_tag_map(std::vector<TagAssertion>{
        tag("Id3v1", "TITLE", "v1"),
        tag("VorbisComments", "TITLE", "vorbis"),
        tag("Id3v2", "TIT2", "v2"),
        tag("Matroska", "TITLE", "unknown type"),
        tag("Ape", "Title", "ape a"),
        tag("External:discogs", "title", "discogs"),
        tag("Ape", "TITLE", "ape b"),
    });
    std::vector<std::string> texts;
    for (const TagValue& v : tag_values(map, TagKey::Title)) texts.push_back(v.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"discogs", "v2", "vorbis", "ape a", "ape b", "v1"}));
    EXPECT_EQ(first_tag_value(map, TagKey::Title), "discogs");
    EXPECT_EQ(tag_values(map, TagKey::Title)[0].key, "title");
}

TEST(TagMaps, BlankValuesPicturesAndUnknownKeysAreLeftOut) {
    TagAssertion picture = tag("Id3v2", "TALB", "Cover Album");
    picture.att_mime_type = "image/jpeg";
    TagAssertion sized = tag("Id3v2", "TPE1", "Someone");
    sized.att_size = 0;
    TagMap map = build_tag_map(std::vector<TagAssertion>{
        tag("Id3v2", "TIT2", "   "),
        tag("Id3v2", "TIT2", "\xe3\x80\x80\xc2\xa0"),  // ideographic and no-break spaces
        tag("Id3v2", "TPE1", "  Artist \t"),
        picture,
        sized,
        tag("Id3v2", "COMM", "a comment"),
        tag("Id3v2", "TPE1", "Artist"),
    });
    EXPECT_FALSE(map.contains(TagKey::Title));
    EXPECT_FALSE(map.contains(TagKey::Album));
    ASSERT_EQ(tag_values(map, TagKey::Artist).size(), 1u);
    EXPECT_EQ(first_tag_value(map, TagKey::Artist), "Artist");
    EXPECT_EQ(map.size(), 1u);
    EXPECT_TRUE(tag_values(map, TagKey::Genre).empty());
    EXPECT_FALSE(first_tag_value(map, TagKey::Genre));
}

TEST(TagMaps, MapIsOrderedByKeyNumber) {
    TagMap map = build_tag_map(std::vector<TagAssertion>{tag("VorbisComments", "GENRE", "Jazz"),
                                                         tag("VorbisComments", "ARTIST", "A"),
                                                         tag("VorbisComments", "TITLE", "T")});
    std::vector<TagKey> keys;
    for (const auto& [k, v] : map) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<TagKey>{TagKey::Title, TagKey::Artist, TagKey::Genre}));
}

TEST(TagNumbers, NumberAndTotalParsing) {
    using NT = NumberAndTotal;
    struct Case {
        std::string_view text;
        std::optional<NT> expected;
    };
    const Case cases[] = {
        {"3/12", NT{3, 12}},
        {" 3 / 12 ", NT{3, 12}},
        {"3", NT{3, std::nullopt}},
        {"+3/+12", NT{3, 12}},
        {"3/x", NT{3, std::nullopt}},
        {"3/0", NT{3, std::nullopt}},
        {"3/", NT{3, std::nullopt}},
        {"1/2/3", NT{1, std::nullopt}},
        {"4294967295", NT{4294967295u, std::nullopt}},
        {"4294967296", std::nullopt},
        {"0/12", std::nullopt},
        {"x", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-3", std::nullopt},
        {"3a", std::nullopt},
        {"/12", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_number_and_total(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(TagNumbers, SeparateTotalTagIsUsedOnlyWithoutASlashTotal) {
    auto track = [](std::string number, std::optional<std::string> total) {
        std::vector<TagAssertion> tags{tag("VorbisComments", "TRACKNUMBER", number)};
        if (total) tags.push_back(tag("VorbisComments", "TRACKTOTAL", *total));
        return track_number_and_total(build_tag_map(tags));
    };
    EXPECT_EQ(track("5/0", "12"), (NumberAndTotal{5, 12}));
    EXPECT_EQ(track("5", "0"), (NumberAndTotal{5, 0}));
    EXPECT_EQ(track("5", "+7"), (NumberAndTotal{5, 7}));
    EXPECT_EQ(track("5/9", "12"), (NumberAndTotal{5, 9}));
    EXPECT_EQ(track("5", "many"), (NumberAndTotal{5, std::nullopt}));
    EXPECT_EQ(track("0", "12"), std::nullopt);
    EXPECT_EQ(track_number_and_total(TagMap{}), std::nullopt);

    TagMap discs = build_tag_map(std::vector<TagAssertion>{
        tag("Id3v2", "TPOS", "2/3"), tag("VorbisComments", "DISCTOTAL", "4")});
    EXPECT_EQ(disc_number_and_total(discs), (NumberAndTotal{2, 3}));
    TagMap disc_only = build_tag_map(std::vector<TagAssertion>{
        tag("Mp4Ilst", "disk", "2"), tag("VorbisComments", "TOTALDISCS", "4")});
    EXPECT_EQ(disc_number_and_total(disc_only), (NumberAndTotal{2, 4}));
}

TEST(TagNumbers, YearIsTheLeadingFourDigitsOfTheFirstDate) {
    auto year = [](std::string date) {
        return year_of_tags(build_tag_map(std::vector<TagAssertion>{tag("Id3v2", "TDRC", date)}));
    };
    EXPECT_EQ(year("1999-05-01"), 1999u);
    EXPECT_EQ(year("  2004 "), 2004u);
    EXPECT_EQ(year("0000"), 0u);
    EXPECT_EQ(year("99"), std::nullopt);
    EXPECT_EQ(year("c. 1999"), std::nullopt);
    EXPECT_EQ(year("199x"), std::nullopt);
    EXPECT_EQ(year_of_tags(TagMap{}), std::nullopt);
}

TEST(TagIds, FirstWellFormedMusicBrainzIdInSmallLetters) {
    TagMap map = build_tag_map(std::vector<TagAssertion>{
        tag("External:mb", "MUSICBRAINZ_ALBUMID", "not-an-id"),
        tag("Id3v2", "TXXX:MusicBrainz Album Id", "0F5A4C1E-9B1D-4C7A-8E2B-3D4C5E6F7A8B"),
        tag("VorbisComments", "MUSICBRAINZ_ALBUMID", "11111111-2222-3333-4444-555555555555"),
    });
    EXPECT_EQ(musicbrainz_id_tag(map, TagKey::MusicBrainzAlbumId),
              "0f5a4c1e-9b1d-4c7a-8e2b-3d4c5e6f7a8b");
    EXPECT_EQ(musicbrainz_id_tag(map, TagKey::MusicBrainzTrackId), std::nullopt);

    for (std::string bad :
         {"0f5a4c1e-9b1d-4c7a-8e2b-3d4c5e6f7a8", "0f5a4c1e-9b1d-4c7a-8e2b-3d4c5e6f7a8bb",
          "0f5a4c1e9b1d-4c7a-8e2b-3d4c5e6f7a8b-", "0f5a4c1g-9b1d-4c7a-8e2b-3d4c5e6f7a8b",
          "0f5a4c1e-9b1d-4c7a-8e2b_3d4c5e6f7a8b"}) {
        TagMap one = build_tag_map(
            std::vector<TagAssertion>{tag("VorbisComments", "MUSICBRAINZ_TRACKID", bad)});
        EXPECT_EQ(musicbrainz_id_tag(one, TagKey::MusicBrainzTrackId), std::nullopt) << bad;
    }
}

TEST(Genres, ResolvingGenreTags) {
    struct Case {
        std::string_view text;
        std::optional<std::string_view> expected;
    };
    const Case cases[] = {
        {" (9) ", "Metal"},
        {"(9) Heavy", "Heavy"},
        {"(17)Rock", "Rock"},
        {"(17)", "Rock"},
        {"(+17)", "Rock"},
        {"17", "Rock"},
        {"0", "Blues"},
        {"40", "Alternative Rock"},
        {"67", "Psychedelic"},
        {"79", "Hard Rock"},
        {"80", std::nullopt},
        {"(80)", std::nullopt},
        {"(RX)", std::nullopt},
        {"()", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"Rock", "Rock"},
        {"(Rock", "(Rock"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+17", "+17"},
        {"Drum & Bass", "Drum & Bass"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolve_genre_name(c.text), c.expected) << '"' << c.text << '"';
    }
}

// id3lib's id3v2 tool prints the standard list; this program spells number 40 its
// own way (67 is spelt the same in both).
TEST(Genres, Id3v1NamesAgreeWithId3lib) {
    std::istringstream listing(testing::tool_output("id3v2 -L"));
    std::string line;
    int checked = 0;
    while (std::getline(listing, line)) {
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        int number = std::stoi(line.substr(0, colon));
        std::string name = line.substr(colon + 2);
        while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
        if (number >= 80) {
            EXPECT_FALSE(id3v1_genre_name(static_cast<std::uint64_t>(number))) << number;
            continue;
        }
        if (number == 40) name = "Alternative Rock";
        EXPECT_EQ(id3v1_genre_name(static_cast<std::uint64_t>(number)), name) << number;
        ++checked;
    }
    EXPECT_EQ(checked, 80);
}

}  // namespace
}  // namespace vz::core
