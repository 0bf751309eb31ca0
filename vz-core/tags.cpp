#include "vz-core/tags.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "vz-core/utf8.h"

namespace vz::core {
namespace {

// The standard ID3v1 list, with this program's spellings of 40 and 67.
constexpr std::array<std::string_view, 80> kId3v1Genres{
    "Blues",
    "Classic Rock",
    "Country",
    "Dance",
    "Disco",
    "Funk",
    "Grunge",
    "Hip-Hop",
    "Jazz",
    "Metal",
    "New Age",
    "Oldies",
    "Other",
    "Pop",
    "R&B",
    "Rap",
    "Reggae",
    "Rock",
    "Techno",
    "Industrial",
    "Alternative",
    "Ska",
    "Death Metal",
    "Pranks",
    "Soundtrack",
    "Euro-Techno",
    "Ambient",
    "Trip-Hop",
    "Vocal",
    "Jazz+Funk",
    "Fusion",
    "Trance",
    "Classical",
    "Instrumental",
    "Acid",
    "House",
    "Game",
    "Sound Clip",
    "Gospel",
    "Noise",
    "Alternative Rock",
    "Bass",
    "Soul",
    "Punk",
    "Space",
    "Meditative",
    "Instrumental Pop",
    "Instrumental Rock",
    "Ethnic",
    "Gothic",
    "Darkwave",
    "Techno-Industrial",
    "Electronic",
    "Pop-Folk",
    "Eurodance",
    "Dream",
    "Southern Rock",
    "Comedy",
    "Cult",
    "Gangsta",
    "Top 40",
    "Christian Rap",
    "Pop/Funk",
    "Jungle",
    "Native American",
    "Cabaret",
    "New Wave",
    "Psychedelic",
    "Rave",
    "Showtunes",
    "Trailer",
    "Lo-Fi",
    "Tribal",
    "Acid Punk",
    "Acid Jazz",
    "Polka",
    "Retro",
    "Musical",
    "Rock & Roll",
    "Hard Rock",
};

struct KeyName {
    std::string_view name;
    TagKey key;
};

// Vorbis comments, APE and outside catalogues, compared in capitals.
constexpr KeyName kVorbisKeys[] = {
    {"TITLE", TagKey::Title},
    {"ARTIST", TagKey::Artist},
    {"ALBUM", TagKey::Album},
    {"ALBUMARTIST", TagKey::AlbumArtist},
    {"ALBUM ARTIST", TagKey::AlbumArtist},
    {"TRACKNUMBER", TagKey::TrackNumber},
    {"TRACK", TagKey::TrackNumber},
    {"TRACKTOTAL", TagKey::TrackTotal},
    {"TOTALTRACKS", TagKey::TrackTotal},
    {"DISCNUMBER", TagKey::DiscNumber},
    {"DISC", TagKey::DiscNumber},
    {"DISCTOTAL", TagKey::DiscTotal},
    {"TOTALDISCS", TagKey::DiscTotal},
    {"DATE", TagKey::Date},
    {"YEAR", TagKey::Date},
    {"ORIGINALDATE", TagKey::OriginalDate},
    {"ORIGINALYEAR", TagKey::OriginalDate},
    {"COMPILATION", TagKey::Compilation},
    {"MUSICBRAINZ_TRACKID", TagKey::MusicBrainzTrackId},
    {"MUSICBRAINZ_ALBUMID", TagKey::MusicBrainzAlbumId},
    {"MUSICBRAINZ_RELEASEGROUPID", TagKey::MusicBrainzReleaseGroupId},
    {"MUSICBRAINZ_ARTISTID", TagKey::MusicBrainzArtistId},
    {"MUSICBRAINZ_ALBUMARTISTID", TagKey::MusicBrainzAlbumArtistId},
    {"ACOUSTID_ID", TagKey::AcoustIdId},
    {"GENRE", TagKey::Genre},
};

constexpr KeyName kId3v2Keys[] = {
    {"TIT2", TagKey::Title},
    {"TPE1", TagKey::Artist},
    {"TALB", TagKey::Album},
    {"TPE2", TagKey::AlbumArtist},
    {"TRCK", TagKey::TrackNumber},
    {"TPOS", TagKey::DiscNumber},
    {"TDRC", TagKey::Date},
    {"TYER", TagKey::Date},
    {"TDOR", TagKey::OriginalDate},
    {"TORY", TagKey::OriginalDate},
    {"TCMP", TagKey::Compilation},
    // The UFID frame is stored as "UFID:" and its owner; MusicBrainz's owner
    // identifier is its site address with the plain-HTTP scheme.
    {"UFID:http://musicbrainz.org", TagKey::MusicBrainzTrackId},
    {"TXXX:MusicBrainz Album Id", TagKey::MusicBrainzAlbumId},
    {"TXXX:MusicBrainz Release Group Id", TagKey::MusicBrainzReleaseGroupId},
    {"TXXX:MusicBrainz Artist Id", TagKey::MusicBrainzArtistId},
    {"TXXX:MusicBrainz Album Artist Id", TagKey::MusicBrainzAlbumArtistId},
    {"TXXX:Acoustid Id", TagKey::AcoustIdId},
    {"TCON", TagKey::Genre},
};

constexpr KeyName kId3v1Keys[] = {
    {"TITLE", TagKey::Title},       {"ARTIST", TagKey::Artist}, {"ALBUM", TagKey::Album},
    {"TRACK", TagKey::TrackNumber}, {"YEAR", TagKey::Date},     {"GENRE", TagKey::Genre},
};

constexpr KeyName kMp4Keys[] = {
    {"\xc2\xa9nam", TagKey::Title},
    {"\xc2\xa9"
     "ART",
     TagKey::Artist},
    {"\xc2\xa9"
     "alb",
     TagKey::Album},
    {"aART", TagKey::AlbumArtist},
    {"trkn", TagKey::TrackNumber},
    {"disk", TagKey::DiscNumber},
    {"\xc2\xa9"
     "day",
     TagKey::Date},
    {"cpil", TagKey::Compilation},
    {"----:com.apple.iTunes:MusicBrainz Track Id", TagKey::MusicBrainzTrackId},
    {"----:com.apple.iTunes:MusicBrainz Album Id", TagKey::MusicBrainzAlbumId},
    {"----:com.apple.iTunes:MusicBrainz Release Group Id", TagKey::MusicBrainzReleaseGroupId},
    {"----:com.apple.iTunes:MusicBrainz Artist Id", TagKey::MusicBrainzArtistId},
    {"----:com.apple.iTunes:MusicBrainz Album Artist Id", TagKey::MusicBrainzAlbumArtistId},
    {"----:com.apple.iTunes:Acoustid Id", TagKey::AcoustIdId},
    {"\xc2\xa9gen", TagKey::Genre},
};

constexpr KeyName kAsfKeys[] = {
    {"Title", TagKey::Title},
    {"Author", TagKey::Artist},
    {"WM/AlbumTitle", TagKey::Album},
    {"WM/AlbumArtist", TagKey::AlbumArtist},
    {"WM/TrackNumber", TagKey::TrackNumber},
    {"WM/PartOfSet", TagKey::DiscNumber},
    {"WM/Year", TagKey::Date},
    {"WM/OriginalReleaseYear", TagKey::OriginalDate},
    {"MusicBrainz/Track Id", TagKey::MusicBrainzTrackId},
    {"MusicBrainz/Album Id", TagKey::MusicBrainzAlbumId},
    {"MusicBrainz/Release Group Id", TagKey::MusicBrainzReleaseGroupId},
    {"MusicBrainz/Artist Id", TagKey::MusicBrainzArtistId},
    {"MusicBrainz/Album Artist Id", TagKey::MusicBrainzAlbumArtistId},
    {"WM/Genre", TagKey::Genre},
};

constexpr KeyName kRiffKeys[] = {
    {"INAM", TagKey::Title},       {"IART", TagKey::Artist}, {"IPRD", TagKey::Album},
    {"ITRK", TagKey::TrackNumber}, {"ICRD", TagKey::Date},   {"IGNR", TagKey::Genre},
};

template <std::size_t N>
std::optional<TagKey> find_exact(const KeyName (&table)[N], std::string_view key) {
    for (const KeyName& entry : table) {
        if (entry.name == key) return entry.key;
    }
    return std::nullopt;
}

bool is_external(std::string_view tag_type) {
    return tag_type == "External" || tag_type.starts_with("External:");
}

// A decimal number of at most 32 bits: an optional "+", then digits only.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<NumberAndTotal> number_and_total(const TagMap& map, TagKey number_key,
                                               TagKey total_key) {
    auto first = first_tag_value(map, number_key);
    if (!first) return std::nullopt;
    auto parsed = parse_number_and_total(*first);
    if (!parsed || parsed->total) return parsed;
    if (auto total = first_tag_value(map, total_key)) {
        parsed->total = parse_u32(trim_unicode_space(*total));
    }
    return parsed;
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

std::optional<TagKey> tag_key_of(std::string_view tag_type, std::string_view key) {
    if (key.empty()) return std::nullopt;
    if (tag_type == "VorbisComments" || tag_type == "Ape" || is_external(tag_type)) {
        // The longest known name is 26 bytes; a longer key names nothing.
        std::array<char, 32> upper;
        if (key.size() > upper.size()) return std::nullopt;
        for (std::size_t i = 0; i < key.size(); ++i) upper[i] = ascii_upper(key[i]);
        return find_exact(kVorbisKeys, std::string_view(upper.data(), key.size()));
    }
    if (tag_type == "Id3v2") return find_exact(kId3v2Keys, key);
    if (tag_type == "Id3v1") return find_exact(kId3v1Keys, key);
    if (tag_type == "Mp4Ilst") return find_exact(kMp4Keys, key);
    if (tag_type == "Asf") return find_exact(kAsfKeys, key);
    if (tag_type == "RiffInfo") return find_exact(kRiffKeys, key);
    return std::nullopt;
}

int tag_source_rank(std::string_view tag_type) {
    if (is_external(tag_type)) return 0;
    constexpr std::string_view kRanked[] = {"Id3v2", "VorbisComments", "Mp4Ilst",  "Mp4Mdta", "Asf",
                                            "Ape",   "RiffInfo",       "AiffText", "Id3v1"};
    for (std::size_t i = 0; i < std::size(kRanked); ++i) {
        if (kRanked[i] == tag_type) return static_cast<int>(i) + 1;
    }
    return 10;
}

TagMap build_tag_map(std::span<const TagAssertion> tags) {
    struct Ranked {
        int rank;
        TagValue value;
    };
    std::map<TagKey, std::vector<Ranked>> collected;
    for (const TagAssertion& tag : tags) {
        if (tag.carries_binary_data()) continue;
        auto key = tag_key_of(tag.tag_type, tag.key);
        if (!key) continue;
        std::string_view text = trim_unicode_space(tag.value);
        if (text.empty()) continue;
        auto& values = collected[*key];
        bool seen = std::any_of(values.begin(), values.end(),
                                [&](const Ranked& r) { return r.value.text == text; });
        if (seen) continue;
        values.push_back(
            {tag_source_rank(tag.tag_type), {std::string(text), tag.tag_type, tag.key}});
    }
    TagMap map;
    for (auto& [key, values] : collected) {
        std::stable_sort(values.begin(), values.end(),
                         [](const Ranked& a, const Ranked& b) { return a.rank < b.rank; });
        auto& out = map[key];
        out.reserve(values.size());
        for (Ranked& r : values) out.push_back(std::move(r.value));
    }
    return map;
}

std::span<const TagValue> tag_values(const TagMap& map, TagKey key) {
    auto it = map.find(key);
    if (it == map.end()) return {};
    return it->second;
}

std::optional<std::string> first_tag_value(const TagMap& map, TagKey key) {
    auto values = tag_values(map, key);
    if (values.empty()) return std::nullopt;
    return values.front().text;
}

std::optional<NumberAndTotal> parse_number_and_total(std::string_view text) {
    text = trim_unicode_space(text);
    std::size_t slash = text.find('/');
    std::string_view number_part = text.substr(0, slash);
    auto number = parse_u32(trim_unicode_space(number_part));
    if (!number || *number == 0) return std::nullopt;
    NumberAndTotal result{*number, std::nullopt};
    if (slash != std::string_view::npos) {
        auto total = parse_u32(trim_unicode_space(text.substr(slash + 1)));
        if (total && *total != 0) result.total = total;
    }
    return result;
}

std::optional<NumberAndTotal> track_number_and_total(const TagMap& map) {
    return number_and_total(map, TagKey::TrackNumber, TagKey::TrackTotal);
}

std::optional<NumberAndTotal> disc_number_and_total(const TagMap& map) {
    return number_and_total(map, TagKey::DiscNumber, TagKey::DiscTotal);
}

std::optional<std::uint32_t> year_of_tags(const TagMap& map) {
    auto date = first_tag_value(map, TagKey::Date);
    if (!date) return std::nullopt;
    std::string_view text = trim_unicode_space(*date);
    if (text.size() < 4) return std::nullopt;
    std::uint32_t year = 0;
    for (char c : text.substr(0, 4)) {
        if (c < '0' || c > '9') return std::nullopt;
        year = year * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return year;
}

std::optional<std::string> musicbrainz_id_tag(const TagMap& map, TagKey key) {
    for (const TagValue& value : tag_values(map, key)) {
        std::string_view trimmed = trim_unicode_space(value.text);
        if (trimmed.size() != 36) continue;
        std::string id(trimmed);
        bool ok = true;
        for (std::size_t i = 0; i < id.size() && ok; ++i) {
            id[i] = ascii_lower(id[i]);
            bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
            ok = dash_place ? id[i] == '-' : is_hex_digit(id[i]);
        }
        if (ok) return id;
    }
    return std::nullopt;
}

std::optional<std::string_view> id3v1_genre_name(std::uint64_t number) {
    if (number >= kId3v1Genres.size()) return std::nullopt;
    return kId3v1Genres[number];
}

std::optional<std::string> resolve_genre_name(std::string_view text) {
    text = trim_unicode_space(text);
    if (text.starts_with('(')) {
        std::size_t close = text.find(')');
        if (close == std::string_view::npos) return std::string(text);
        std::string_view inside = text.substr(1, close - 1);
        std::string_view after = trim_unicode_space(text.substr(close + 1));
        if (!after.empty()) return std::string(after);
        auto number = parse_u32(inside);
        if (!number) return std::nullopt;
        auto name = id3v1_genre_name(*number);
        if (!name) return std::nullopt;
        return std::string(*name);
    }
    if (!text.empty() &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        std::uint64_t number = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error != std::errc{}) return std::nullopt;
        auto name = id3v1_genre_name(number);
        if (!name) return std::nullopt;
        return std::string(*name);
    }
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

}  // namespace vz::core
