#include "vz-core/helpers.h"

#include <gtest/gtest.h>

#include <vector>

#include "vz-core/store_types.h"

namespace vz::core {
namespace {

TEST(ShelfNames, ReadAnyAsciiCaseOfExactlyTheName) {
    struct Case {
        std::string_view text;
        std::optional<LibraryView> view;
    };
    for (const Case& c : {
             Case{"listening", LibraryView::Listening},
             Case{"Listening", LibraryView::Listening},
             Case{"ARCHIVE", LibraryView::Archive},
             Case{"Needs Review", LibraryView::NeedsReview},
             Case{"needs review", LibraryView::NeedsReview},
             Case{"needs  review", std::nullopt},
             Case{"needs-review", std::nullopt},
             Case{"listening ", std::nullopt},
             Case{" archive", std::nullopt},
             Case{"", std::nullopt},
             Case{"listen", std::nullopt},
             Case{"needsreview", std::nullopt},
         }) {
        EXPECT_EQ(parse_shelf_name(c.text), c.view) << '"' << c.text << '"';
    }
}

TEST(ShelfNames, FolderNamesReadBackAsTheirView) {
    for (LibraryView v : {LibraryView::Listening, LibraryView::Archive, LibraryView::NeedsReview}) {
        EXPECT_EQ(parse_shelf_name(library_view_folder(v)), v);
    }
    EXPECT_EQ(library_view_folder(LibraryView::NeedsReview), "Needs Review");
}

// Every stored word reads back as its value, and the words are exactly those the
// tables hold.
TEST(StoreWords, EachWordReadsBackAndOthersGiveNone) {
    for (std::size_t i = 0; i < kFileKindWords.size(); ++i) {
        auto v = static_cast<FileKind>(i);
        EXPECT_EQ(parse_file_kind(file_kind_word(v)), v);
    }
    for (std::size_t i = 0; i < kAnalysisHealthWords.size(); ++i) {
        auto v = static_cast<AnalysisHealth>(i);
        EXPECT_EQ(parse_analysis_health(analysis_health_word(v)), v);
    }
    for (std::size_t i = 0; i < kJobStateWords.size(); ++i) {
        auto v = static_cast<JobState>(i);
        EXPECT_EQ(parse_job_state(job_state_word(v)), v);
    }
    for (std::size_t i = 0; i < kStageStateWords.size(); ++i) {
        auto v = static_cast<StageState>(i);
        EXPECT_EQ(parse_stage_state(stage_state_word(v)), v);
    }
    for (std::size_t i = 0; i < kJobItemStateWords.size(); ++i) {
        auto v = static_cast<JobItemState>(i);
        EXPECT_EQ(parse_job_item_state(job_item_state_word(v)), v);
    }
}

TEST(StoreWords, NumbersAndSpellingsAreTheStoredOnes) {
    EXPECT_EQ(parse_file_kind("sidecar"), FileKind::Sidecar);
    EXPECT_EQ(static_cast<int>(FileKind::Other), 3);
    EXPECT_EQ(parse_analysis_health("drm"), AnalysisHealth::Drm);
    EXPECT_EQ(static_cast<int>(AnalysisHealth::Unreadable), 5);
    EXPECT_EQ(parse_job_state("cancelled"), JobState::Cancelled);
    EXPECT_EQ(parse_job_state("interrupted"), JobState::Interrupted);
    EXPECT_EQ(static_cast<int>(JobState::Interrupted), 6);
    EXPECT_EQ(parse_stage_state("ready"), StageState::Ready);
    EXPECT_EQ(parse_job_item_state("skipped"), JobItemState::Skipped);

    EXPECT_FALSE(parse_file_kind("Audio"));
    EXPECT_FALSE(parse_file_kind("audio "));
    EXPECT_FALSE(parse_file_kind(""));
    EXPECT_FALSE(parse_analysis_health("DRM"));
    EXPECT_FALSE(parse_analysis_health("okay"));
    EXPECT_FALSE(parse_job_state("canceled"));
    EXPECT_FALSE(parse_job_state("Queued"));
    EXPECT_FALSE(parse_stage_state("pendin"));
    EXPECT_FALSE(parse_job_item_state("ready"));
    EXPECT_FALSE(parse_job_state(std::string_view("queued\0", 7)));
}

TEST(ContentDigest, BigEndianSixteenBytesOfXxh3Only) {
    ContentDigestBytes one = content_digest_bytes(1);
    ContentDigestBytes expected{};
    expected[15] = 1;
    EXPECT_EQ(one, expected);
    EXPECT_TRUE(content_digest_from_row("xxh3-128", one) == ContentDigest{1});

    ContentDigest big = (ContentDigest{0x0102030405060708} << 64) | 0x090a0b0c0d0e0f10;
    ContentDigestBytes bytes = content_digest_bytes(big);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], i + 1);
    EXPECT_TRUE(content_digest_from_row("xxh3-128", bytes) == big);

    std::vector<std::uint8_t> fifteen(15, 1), seventeen(17, 1);
    EXPECT_FALSE(content_digest_from_row("xxh3-128", fifteen));
    EXPECT_FALSE(content_digest_from_row("xxh3-128", seventeen));
    EXPECT_FALSE(content_digest_from_row("XXH3-128", bytes));
    EXPECT_FALSE(content_digest_from_row("xxh3-64", bytes));
    EXPECT_FALSE(content_digest_from_row("", bytes));
}

struct Meta {
    std::optional<std::string> release_mbid;
    std::optional<std::string> release_group_mbid;
};

TEST(MusicBrainzIds, DiscogsIdsAreNeverWrittenAsMusicBrainzIds) {
    Meta mb{"5f6c1b4e-0000-4000-8000-000000000001", "b1a9c0e9-0000-4000-8000-000000000002"};
    EXPECT_EQ(musicbrainz_album_id(mb), mb.release_mbid);
    EXPECT_EQ(musicbrainz_release_group_id(mb), mb.release_group_mbid);

    Meta discogs{"discogs:123", "discogs-master:9"};
    EXPECT_FALSE(musicbrainz_album_id(discogs));
    EXPECT_FALSE(musicbrainz_release_group_id(discogs));

    Meta inside{"id-discogs-1", std::nullopt};
    EXPECT_EQ(musicbrainz_album_id(inside), "id-discogs-1");
    EXPECT_FALSE(musicbrainz_release_group_id(inside));

    Meta capitals{"Discogs:1", ""};
    EXPECT_EQ(musicbrainz_album_id(capitals), "Discogs:1");
    EXPECT_EQ(musicbrainz_release_group_id(capitals), "");
}

struct Medium {
    std::uint32_t track_count;
};

TEST(CatalogueReleases, TrackCountSumsTheMedia) {
    EXPECT_EQ(release_track_count(std::vector<Medium>{}), 0u);
    EXPECT_EQ(release_track_count(std::vector<Medium>{{12}, {0}, {9}}), 21u);
    EXPECT_EQ(release_track_count(std::vector<Medium>{{UINT32_MAX}, {2}}), UINT32_MAX);
}

TEST(CatalogueReleases, CompilationTypeIsExact) {
    EXPECT_TRUE(has_compilation_type(std::vector<std::string>{"Live", "Compilation"}));
    EXPECT_FALSE(has_compilation_type(std::vector<std::string>{"compilation"}));
    EXPECT_FALSE(has_compilation_type(std::vector<std::string>{"Compilations", "Live"}));
    EXPECT_FALSE(has_compilation_type(std::vector<std::string>{}));
}

}  // namespace
}  // namespace vz::core
