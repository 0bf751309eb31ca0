#pragma once
// Small pure helpers that several components share: the three views (shelves)
// of the built library, the stored form of a content's whole-file digest, the
// MusicBrainz identifiers that may be written into a file's tags, and two facts
// about catalogue releases. The stored state and kind words are in store_types.h.

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>

#include "vz-core/store_types.h"

namespace vz::core {

// The three top folders of the built library.
enum class LibraryView : std::uint8_t { Listening = 0, Archive = 1, NeedsReview = 2 };

// The folder name a view is shown as: "Listening", "Archive", "Needs Review".
std::string_view library_view_folder(LibraryView view);

// "listening", "archive" or "needs review" in any ASCII case, nothing more or less.
std::optional<LibraryView> parse_shelf_name(std::string_view text);

// A content's whole-file digest: XXH3-128, stored as `digest_algo` "xxh3-128" and
// `digest` the 16 bytes of the number, most significant first.
using ContentDigest = unsigned __int128;
inline constexpr std::string_view kContentDigestAlgo = "xxh3-128";
using ContentDigestBytes = std::array<std::uint8_t, 16>;

std::optional<ContentDigest> content_digest_from_row(std::string_view digest_algo,
                                                     std::span<const std::uint8_t> digest);
ContentDigestBytes content_digest_bytes(ContentDigest digest);

// An id as written into a MusicBrainz tag: the id unless it is absent or names a
// Discogs release (it begins with "discogs", in these small letters).
std::optional<std::string> musicbrainz_id_unless_discogs(const std::optional<std::string>& id);

// The album and release group ids a track's metadata lets the tag writer use.
// `Meta` is the track metadata record, with `release_mbid` and `release_group_mbid`.
template <class Meta>
std::optional<std::string> musicbrainz_album_id(const Meta& meta) {
    return musicbrainz_id_unless_discogs(meta.release_mbid);
}
template <class Meta>
std::optional<std::string> musicbrainz_release_group_id(const Meta& meta) {
    return musicbrainz_id_unless_discogs(meta.release_group_mbid);
}

// The number of tracks of a catalogue release: the sum of its media's
// `track_count`s; 0 without media. Saturates at the largest u32.
template <std::ranges::input_range Media>
requires requires(std::ranges::range_reference_t<Media> medium) {
    { medium.track_count } -> std::convertible_to<std::uint64_t>;
}
std::uint32_t release_track_count(const Media& media) {
    std::uint64_t total = 0;
    for (const auto& medium : media) {
        total += static_cast<std::uint64_t>(medium.track_count);
        if (total > UINT32_MAX) return UINT32_MAX;
    }
    return static_cast<std::uint32_t>(total);
}

// Whether a release group's secondary types hold exactly "Compilation".
template <std::ranges::input_range Types>
requires std::convertible_to<std::ranges::range_reference_t<Types>, std::string_view>
bool has_compilation_type(const Types& secondary_types) {
    for (std::string_view type : secondary_types) {
        if (type == "Compilation") return true;
    }
    return false;
}

}  // namespace vz::core
