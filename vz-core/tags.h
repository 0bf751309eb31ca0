#pragma once
// Tag maps: a content's tags, as the library stored them (tag type, key as
// written in the file, value), turned into one ordered map from a small closed
// set of keys to the values found for each, outside catalogues' values first and
// ID3v1's last. Also the reading of track and disc numbers, years, MusicBrainz
// identifiers and ID3v1 genre numbers.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vz::core {

// The map is ordered by the key's number.
enum class TagKey : std::uint8_t {
    Title = 0,
    Artist = 1,
    Album = 2,
    AlbumArtist = 3,
    TrackNumber = 4,  // possibly a number, a slash and the total
    TrackTotal = 5,
    DiscNumber = 6,  // possibly a number, a slash and the total
    DiscTotal = 7,
    Date = 8,
    OriginalDate = 9,
    Compilation = 10,
    MusicBrainzTrackId = 11,
    MusicBrainzAlbumId = 12,
    MusicBrainzReleaseGroupId = 13,
    MusicBrainzArtistId = 14,
    MusicBrainzAlbumArtistId = 15,
    AcoustIdId = 16,
    Genre = 17,
};

// One tag of a content as the library stored it. Binary data (a picture, a
// private frame) is described by the four att_ fields, without its bytes. An
// outside catalogue's tag has the tag type "External:" and the provider's name.
struct TagAssertion {
    std::string tag_type;
    std::string key;
    std::string value;
    std::optional<std::string> att_picture_type;
    std::optional<std::string> att_mime_type;
    std::optional<std::int64_t> att_size;
    std::optional<std::string> att_xxh3;

    bool carries_binary_data() const {
        return att_picture_type || att_mime_type || att_size || att_xxh3;
    }
};

struct TagValue {
    std::string text;  // trimmed
    std::string tag_type;
    std::string key;
    bool operator==(const TagValue&) const = default;
};

// Every list is non-empty, ordered by the rank of its tag types (stable).
using TagMap = std::map<TagKey, std::vector<TagValue>>;

// The `TagKey` a (tag type, key) pair names. Keys of Vorbis comments, APE and
// outside catalogues match in any ASCII case; the other formats' exactly.
std::optional<TagKey> tag_key_of(std::string_view tag_type, std::string_view key);

// Smaller first: outside catalogues 0, ID3v2 1, ... ID3v1 9, unknown types 10.
int tag_source_rank(std::string_view tag_type);

TagMap build_tag_map(std::span<const TagAssertion> tags);

// The values under the key, empty when absent.
std::span<const TagValue> tag_values(const TagMap& map, TagKey key);
std::optional<std::string> first_tag_value(const TagMap& map, TagKey key);

struct NumberAndTotal {
    std::uint32_t number = 0;
    std::optional<std::uint32_t> total;
    bool operator==(const NumberAndTotal&) const = default;
};

// "3/12" gives (3, 12); "3", "3/x" and "3/0" give (3, none); "0/12", "x" and ""
// give none.
std::optional<NumberAndTotal> parse_number_and_total(std::string_view text);
std::optional<NumberAndTotal> track_number_and_total(const TagMap& map);
std::optional<NumberAndTotal> disc_number_and_total(const TagMap& map);

// The leading four ASCII digits of the first date value.
std::optional<std::uint32_t> year_of_tags(const TagMap& map);

// The first value under the key that is a well-formed MusicBrainz identifier
// (8-4-4-4-12 hexadecimal digits), in small letters.
std::optional<std::string> musicbrainz_id_tag(const TagMap& map, TagKey key);

// The ID3v1 genre name of a number from 0 to 79.
std::optional<std::string_view> id3v1_genre_name(std::uint64_t number);

// The genre a genre tag names: "(17)" and "17" give "Rock", "(17)Rock" gives
// "Rock", "(80)" and "80" give none, other text stands as it is.
std::optional<std::string> resolve_genre_name(std::string_view text);

}  // namespace vz::core
