#pragma once
// The catalogue the rest of the program consults: the five kinds of catalogue
// request with the WS/2 path and the cache key of each, the results the engine
// works with, and CatalogueLookups, the eight operations over a MusicBrainz
// client. Fetching and reading are separate: an answer's text is fetched once,
// kept in the catalogue cache under the service label and the request's key,
// and read, then or later, by the reading operations, which use only the text.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vz-musicbrainz/answers.h"
#include "vz-musicbrainz/fetched.h"

namespace vz::musicbrainz {

struct CatalogueRequest {
    enum class Kind : std::uint8_t {
        release,
        recording,
        release_search,
        release_group_genres,
        release_group_releases,
    };

    Kind kind = Kind::release;
    std::string id;                     // every kind but the search
    std::string title;                  // the search
    std::optional<std::string> artist;  // the search

    static CatalogueRequest release(std::string id) {
        return {Kind::release, std::move(id), {}, {}};
    }
    static CatalogueRequest recording(std::string id) {
        return {Kind::recording, std::move(id), {}, {}};
    }
    static CatalogueRequest release_search(std::string title, std::optional<std::string> artist) {
        return {Kind::release_search, {}, std::move(title), std::move(artist)};
    }
    static CatalogueRequest release_group_genres(std::string id) {
        return {Kind::release_group_genres, std::move(id), {}, {}};
    }
    static CatalogueRequest release_group_releases(std::string id) {
        return {Kind::release_group_releases, std::move(id), {}, {}};
    }
};

// The path below the client's base address.
std::string musicbrainz_lookup_path(const CatalogueRequest& request);
// The key under which the answer is cached.
std::string musicbrainz_lookup_key(const CatalogueRequest& request);
// Each name followed at once by its join phrase, in order.
std::string artist_credit_text(const std::vector<Credit>& credits);

// The label of every MusicBrainz answer in the catalogue cache, whatever the
// base address asked, so that a mirror and the public service share one cache.
inline constexpr std::string_view kServiceLabel = "musicbrainz.org/ws/2";

// The reading operations put this in front of the reader's error.
inline constexpr std::string_view kUnexpectedAnswer = "unexpected MusicBrainz answer: ";

struct CatalogueTrack {
    std::string id;
    std::string number;
    std::string title;
    std::optional<std::uint64_t> length;
    std::string recording;
    std::string artist;
    std::uint32_t position = 0;
    bool operator==(const CatalogueTrack&) const = default;
};

struct CatalogueMedium {
    std::string title;
    std::optional<std::string> format;
    std::uint32_t position = 0;
    std::uint32_t track_count = 0;
    std::vector<CatalogueTrack> tracks;
    bool operator==(const CatalogueMedium&) const = default;
};

struct CatalogueRelease {
    std::string id;
    std::string title;
    std::string artist;
    JGroup group;
    std::vector<CatalogueMedium> media;
    std::optional<std::string> date;
    std::optional<std::string> country;
    std::optional<std::string> status;
    std::uint32_t cover_count = 0;
    bool operator==(const CatalogueRelease&) const = default;
};

struct HitLabel {
    std::optional<std::string> label;
    std::optional<std::string> catalog_number;
    bool operator==(const HitLabel&) const = default;
};

struct CatalogueHit {
    std::string id;
    std::string title;
    std::string artist;
    std::optional<std::string> status;
    std::optional<std::string> date;
    std::optional<std::string> country;
    std::optional<std::string> barcode;
    std::optional<std::string> disambiguation;
    std::uint32_t track_count = 0;
    std::uint32_t score = 0;
    std::vector<std::optional<std::string>> formats;
    std::optional<std::string> group_id;
    std::optional<std::string> primary_type;
    std::vector<std::string> secondary_types;
    std::vector<HitLabel> labels;
    bool operator==(const CatalogueHit&) const = default;
};

struct RecordingPlacement {
    std::string release_id;
    std::string release_title;
    std::string release_artist;
    JGroup group;
    std::optional<std::string> date;
    std::optional<std::string> status;
    std::uint32_t medium_position = 0;
    std::uint32_t medium_track_count = 0;
    std::optional<std::string> medium_format;
    std::optional<std::uint32_t> track_position;
    std::optional<std::string> track_title;
    std::optional<std::uint64_t> track_length;
    bool operator==(const RecordingPlacement&) const = default;
};

struct RecordingWork {
    std::string id;
    std::string title;
    std::vector<std::string> attributes;
    bool operator==(const RecordingWork&) const = default;
};

struct CatalogueRecording {
    std::string id;
    std::string title;
    std::optional<std::uint64_t> length;
    std::optional<std::string> disambiguation;
    std::string artist;
    std::vector<RecordingPlacement> placements;
    std::vector<RecordingWork> works;
    bool releases_complete = true;
    bool operator==(const CatalogueRecording&) const = default;
};

// A name under which an artist is credited that differs from the artist's own.
struct CreditedName {
    std::string credited;
    std::string artist;
    bool operator==(const CreditedName&) const = default;
};

// The readers, pure functions of the answer text.
std::expected<CatalogueRelease, std::string> read_release(std::string_view text);
std::expected<CatalogueRecording, std::string> read_recording(std::string_view text);
std::expected<std::vector<CatalogueHit>, std::string> read_hits(std::string_view text);
std::expected<std::vector<JGenre>, std::string> read_genres(std::string_view text);
std::vector<CreditedName> read_credited_names(std::string_view text);

// The catalogue interface, its operations in their fixed order. The engine
// wraps it by passing each operation on.
class CatalogueLookups {
  public:
    virtual ~CatalogueLookups() = default;
    virtual std::string service_label() const = 0;
    virtual std::uint32_t fixed_value() const = 0;
    virtual Fetched fetch_answer(const CatalogueRequest& request) const = 0;
    virtual std::expected<CatalogueRelease, std::string> read_release(
        std::string_view text) const = 0;
    virtual std::expected<CatalogueRecording, std::string> read_recording(
        std::string_view text) const = 0;
    virtual std::expected<std::vector<CatalogueHit>, std::string> read_hits(
        std::string_view text) const = 0;
    virtual std::expected<std::vector<JGenre>, std::string> read_genres(
        std::string_view text) const = 0;
    virtual std::vector<CreditedName> read_credited_names(std::string_view text) const = 0;
};

}  // namespace vz::musicbrainz
