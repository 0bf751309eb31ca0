#pragma once
// The records into which MusicBrainz WS/2 answers are read: release searches
// (and the listing of a release group's releases, which has the same shape),
// release lookups, recording lookups and release-group genres. They hold only
// the keys the program uses; other keys are skipped. Reading is strict: a known
// key given twice, a missing required key or a value of the wrong kind fails
// the whole answer, with the reader's message and the line and column.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz::musicbrainz {

// One name of an artist credit and what follows it when written out.
struct Credit {
    std::string name;
    std::string joinphrase;
    static auto json_record();  // the reading rules, beside the readers
    bool operator==(const Credit&) const = default;
};

// ---- Search answers ----

struct JHitGroup {
    std::optional<std::string> id;
    std::optional<std::string> primary_type;
    std::vector<std::string> secondary_types;
    static auto json_record();  // the reading rules, beside the readers
    bool operator==(const JHitGroup&) const = default;
};

struct JHitMedium {
    std::optional<std::string> format;
    static auto json_record();  // the reading rules, beside the readers
    bool operator==(const JHitMedium&) const = default;
};

struct JLabel {
    std::optional<std::string> name;
    static auto json_record();  // the reading rules, beside the readers
    bool operator==(const JLabel&) const = default;
};

struct JLabelInfo {
    std::optional<std::string> catalog_number;
    std::optional<JLabel> label;
    static auto json_record();  // the reading rules, beside the readers
    bool operator==(const JLabelInfo&) const = default;
};

struct JHit {
    std::string id;
    std::string title;
    std::vector<Credit> artist_credit;
    std::optional<std::string> status;
    std::optional<std::string> date;
    std::uint32_t track_count = 0;
    std::vector<JHitMedium> media;
    std::optional<JHitGroup> release_group;
    std::uint32_t score = 0;
    std::optional<std::string> country;
    std::optional<std::string> barcode;
    std::optional<std::string> disambiguation;
    std::vector<JLabelInfo> label_info;
    static auto json_record();  // the reading rules, beside the readers
    bool operator==(const JHit&) const = default;
};

struct JSearch {
    std::vector<JHit> releases;
    static auto json_record();  // the reading rules, beside the readers
    bool operator==(const JSearch&) const = default;
};

// ---- Lookup answers ----

struct JCoverArt {
    std::uint32_t count = 0;
    static auto json_record();  // the reading rules, beside the readers
    bool operator==(const JCoverArt&) const = default;
};

struct JGroup {
    std::string id;
    std::string title;
    std::optional<std::string> primary_type;
    std::vector<std::string> secondary_types;
    std::optional<std::string> first_release_date;
    static auto json_record();  // the reading rules, beside the readers
    bool operator==(const JGroup&) const = default;
};

struct JRecordingRef {
    std::string id;
    static auto json_record();  // the reading rules, beside the readers
    bool operator==(const JRecordingRef&) const = default;
};

struct JTrack {
    std::string id;
    std::uint32_t position = 0;
    std::string number;
    std::string title;
    std::optional<std::uint64_t> length;
    std::optional<JRecordingRef> recording;
    std::vector<Credit> artist_credit;
    static auto json_record();  // the reading rules, beside the readers
    bool operator==(const JTrack&) const = default;
};

struct JMedium {
    std::uint32_t position = 0;
    std::optional<std::string> format;
    std::string title;
    std::uint32_t track_count = 0;
    std::vector<JTrack> tracks;
    static auto json_record();  // the reading rules, beside the readers
    bool operator==(const JMedium&) const = default;
};

struct JRelease {
    std::string id;
    std::string title;
    std::vector<Credit> artist_credit;
    std::optional<std::string> date;
    std::optional<std::string> country;
    std::optional<std::string> status;
    JGroup release_group;
    std::vector<JMedium> media;
    JCoverArt cover_art_archive;
    static auto json_record();  // the reading rules, beside the readers
    bool operator==(const JRelease&) const = default;
};

struct JWork {
    std::string id;
    std::string title;
    static auto json_record();  // the reading rules, beside the readers
    bool operator==(const JWork&) const = default;
};

struct JRelation {
    std::string type;
    std::string target_type;
    std::vector<std::string> attributes;
    std::optional<JWork> work;
    static auto json_record();  // the reading rules, beside the readers
    bool operator==(const JRelation&) const = default;
};

struct JRecording {
    std::string id;
    std::string title;
    std::optional<std::uint64_t> length;
    std::optional<std::string> disambiguation;
    std::vector<Credit> artist_credit;
    std::vector<JRelease> releases;
    std::vector<JRelation> relations;
    static auto json_record();  // the reading rules, beside the readers
    bool operator==(const JRecording&) const = default;
};

struct JGenre {
    std::string name;
    std::uint32_t count = 0;
    static auto json_record();  // the reading rules, beside the readers
    bool operator==(const JGenre&) const = default;
};

struct JGenres {
    std::vector<JGenre> genres;
    static auto json_record();  // the reading rules, beside the readers
    bool operator==(const JGenres&) const = default;
};

// Each reads the whole body as its record, or gives the reading error's text:
// the message, " at line ", the line and " column ", the column.
std::expected<JSearch, std::string> read_search_answer(std::string_view body);
std::expected<JRelease, std::string> read_release_answer(std::string_view body);
std::expected<JRecording, std::string> read_recording_answer(std::string_view body);
std::expected<JGenres, std::string> read_genres_answer(std::string_view body);

}  // namespace vz::musicbrainz
