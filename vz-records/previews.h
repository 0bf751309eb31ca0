#pragma once
// The answers the page reads when the user renames tracks or leaves them out: the
// preview of a fix or an edit, the edit view's track list, the plan of leaving
// tracks out, what is left out now, and the per-artist counts of the review
// queue. Written only, as JSON values; every member is always written.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vz-json/record.h"

namespace vz::records::previews {

struct Row {
    std::int64_t file = 0;
    std::string name;
    std::map<std::string, std::string> before;
    std::map<std::string, std::string> after;
    std::vector<std::string> changed;
    bool over_musicbrainz = false;
    std::vector<std::string> notes;
    friend bool operator==(const Row&, const Row&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Row>("Row", field("file", &Row::file), field("name", &Row::name),
                                     field("before", &Row::before), field("after", &Row::after),
                                     field("changed", &Row::changed),
                                     field("over_musicbrainz", &Row::over_musicbrainz),
                                     field("notes", &Row::notes));
    }
};

struct Preview {
    std::vector<Row> rows;
    std::uint64_t changing = 0;
    std::uint64_t over_musicbrainz = 0;
    std::vector<std::int64_t> missing;
    std::vector<std::string> warnings;
    friend bool operator==(const Preview&, const Preview&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Preview>(
            "Preview", field("rows", &Preview::rows), field("changing", &Preview::changing),
            field("over_musicbrainz", &Preview::over_musicbrainz),
            field("missing", &Preview::missing), field("warnings", &Preview::warnings));
    }
};

// "fixes.preview" answers at most this many rows; its counts still count all.
inline constexpr std::size_t fix_preview_rows = 300;
void cap_fix_preview(Preview& preview);

// What names a track.
enum class NamedBy : std::uint8_t { musicbrainz, recognised, tags };
inline auto json_enum(NamedBy) {
    return vz::json::enumeration<NamedBy>("NamedBy", "musicbrainz", "recognised", "tags");
}

struct TrackRow {
    std::int64_t file = 0;
    std::string path;
    std::string name;
    std::string folder;
    std::string format;
    std::map<std::string, std::string> fields;
    NamedBy named_by = NamedBy::tags;
    bool edited = false;
    bool provisional = false;
    std::optional<std::int64_t> album_group;
    friend bool operator==(const TrackRow&, const TrackRow&) = default;
    static auto json_record() {
        using vz::json::field;
        using T = TrackRow;
        return vz::json::record<T>(
            "TrackRow", field("file", &T::file), field("path", &T::path), field("name", &T::name),
            field("folder", &T::folder), field("format", &T::format), field("fields", &T::fields),
            field("named_by", &T::named_by), field("edited", &T::edited),
            field("provisional", &T::provisional), field("album_group", &T::album_group));
    }
};

struct LeftAlbum {
    std::int64_t group = 0;
    std::string title;
    std::uint64_t chosen = 0;
    std::uint64_t files = 0;
    std::uint64_t folders = 0;
    friend bool operator==(const LeftAlbum&, const LeftAlbum&) = default;
    static auto json_record() {
        using vz::json::field;
        using L = LeftAlbum;
        return vz::json::record<L>("LeftAlbum", field("group", &L::group),
                                   field("title", &L::title), field("chosen", &L::chosen),
                                   field("files", &L::files), field("folders", &L::folders));
    }
};

struct LeaveOut {
    std::uint64_t loose = 0;
    std::vector<LeftAlbum> albums;
    friend bool operator==(const LeaveOut&, const LeaveOut&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<LeaveOut>("LeaveOut", field("loose", &LeaveOut::loose),
                                          field("albums", &LeaveOut::albums));
    }
};

enum class LeftKind : std::uint8_t { album, loose };
inline auto json_enum(LeftKind) {
    return vz::json::enumeration<LeftKind>("LeftKind", "album", "loose");
}

struct LeftOutItem {
    LeftKind kind = LeftKind::album;
    std::string subject;
    std::string title;
    std::optional<std::string> artist;
    std::uint64_t files = 0;
    std::int64_t at = 0;
    std::uint64_t joined = 0;
    friend bool operator==(const LeftOutItem&, const LeftOutItem&) = default;
    static auto json_record() {
        using vz::json::field;
        using L = LeftOutItem;
        return vz::json::record<L>("LeftOutItem", field("kind", &L::kind),
                                   field("subject", &L::subject), field("title", &L::title),
                                   field("artist", &L::artist), field("files", &L::files),
                                   field("at", &L::at), field("joined", &L::joined));
    }
};

struct ArtistCount {
    std::string artist;
    std::uint64_t albums = 0;
    std::uint64_t loose = 0;
    std::uint64_t copies = 0;
    friend bool operator==(const ArtistCount&, const ArtistCount&) = default;
    static auto json_record() {
        using vz::json::field;
        using A = ArtistCount;
        return vz::json::record<A>("ArtistCount", field("artist", &A::artist),
                                   field("albums", &A::albums), field("loose", &A::loose),
                                   field("copies", &A::copies));
    }
};

// Any of these records (or a list of them) as the JSON value an answer carries.
template <class T>
vz::json::JsonValue answer_value(const T& record) {
    return *vz::json::to_json_value(record);  // texts and numbers only: cannot fail
}

}  // namespace vz::records::previews
