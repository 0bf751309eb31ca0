#pragma once
// Playlists: a person's own lists (plain, smart and mixtapes), their sharing,
// and their entries in the order of their position keys (positions.h).
//
// The store does not check who asks; the callers decide who may see or change
// a playlist. Every writing operation runs inside the caller's write
// transaction; the ones that change several rows also hold a savepoint, so
// each is whole or not at all on any connection.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vz-store/db.h"

namespace vz::store {

inline constexpr std::string_view kPlaylistNeedsName = "a playlist needs a name";
inline constexpr std::string_view kMixtapeFinished =
    "this mixtape is finished: make a copy to change it";
inline constexpr std::string_view kNoSuchPlaylist = "no such playlist";
inline constexpr std::string_view kNoSuchPerson = "no such person";
inline constexpr std::string_view kNoSuchEntry = "no such entry";
inline constexpr std::string_view kOnlySmartSaved =
    "only a smart playlist can be saved as a regular playlist";
inline constexpr std::string_view kPlaylistJustMadeGone = "a playlist just made is gone";

struct PlaylistRow {
    std::int64_t id = 0;
    std::string uid;
    std::int64_t user_id = 0;
    std::string kind;
    std::string name;
    std::string description;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    std::optional<std::int64_t> deleted_at;
    std::int64_t entries = 0;  // live entries
    std::optional<std::string> query;
    std::optional<std::int64_t> query_version;
    std::optional<std::string> tape;
    std::optional<std::string> dedication;
    std::optional<std::int64_t> sealed_at;
    bool shuffle_ok = true;
    bool shared = false;
    bool others_change = false;
    bool operator==(const PlaylistRow&) const = default;
};

struct EntryPin {
    std::string uid;
    std::optional<std::string> content_digest;
};

struct PlaylistEntry {
    std::int64_t id = 0;
    std::string uid;
    std::string position;
    std::int64_t added_at = 0;
    std::string title;
    std::string artist;
    std::optional<std::string> album;
    std::optional<std::int64_t> duration_ms;
    std::optional<std::string> recording_mbid;
    std::optional<std::string> release_mbid;
    std::optional<std::string> version_kind;
    std::optional<std::string> content_digest;
    bool pinned = false;
    std::optional<std::string> great78_side;
    std::optional<std::string> path_hint;
    std::optional<std::string> added_from;
    std::optional<std::string> note;
    std::optional<std::int64_t> side;
    bool operator==(const PlaylistEntry&) const = default;
};

struct NewPlaylistEntry {
    std::string title;
    std::string artist;
    std::optional<std::string> album;
    std::optional<std::int64_t> duration_ms;
    std::optional<std::string> recording_mbid;
    std::optional<std::string> release_mbid;
    std::optional<std::string> version_kind;
    std::optional<std::string> content_digest;
    std::optional<std::string> great78_side;
    std::optional<std::string> path_hint;
    std::optional<std::string> added_from;
    std::optional<std::string> note;
    bool pinned = false;
};

struct EntrySide {
    std::string uid;
    std::optional<std::int64_t> side;  // none clears it
};

struct SongMatchFile {
    std::int64_t file_id = 0;
    std::optional<std::string> content_digest;
    std::optional<std::int64_t> duration_ms;
    bool available = false;
};

struct FileRecording {
    std::int64_t file_id = 0;
    std::optional<std::string> recording_mbid;
};

// White space trimmed from both ends.
std::string_view trim_whitespace(std::string_view text);

SqlResult<PlaylistRow> read_playlist_row_fields(const Row& row);
SqlResult<PlaylistEntry> read_playlist_entry_fields(const Row& row);

// ---- Playlists ----

StoreResult<PlaylistRow> create_playlist(Db& db, std::int64_t owner, std::string_view name);
StoreResult<PlaylistRow> create_mixtape(Db& db, std::int64_t owner, std::string_view name,
                                        std::string_view tape);
StoreResult<PlaylistRow> create_smart_playlist(Db& db, std::int64_t owner, std::string_view name,
                                               std::string_view query, std::int64_t query_version);
StoreResult<void> rename_playlist(Db& db, std::int64_t playlist, std::string_view name);
StoreResult<void> set_playlist_description(Db& db, std::int64_t playlist,
                                           std::string_view description);
StoreResult<void> set_mixtape_frame(Db& db, std::int64_t playlist,
                                    std::optional<std::string_view> tape,
                                    std::optional<std::string_view> dedication);
StoreResult<void> finish_mixtape(Db& db, std::int64_t playlist, const std::vector<EntryPin>& pins);
StoreResult<void> set_playlist_deleted(Db& db, std::int64_t playlist, bool deleted);
// The refusal of a finished mixtape; success for an open or missing playlist.
StoreResult<void> check_playlist_open(Db& db, std::int64_t playlist);
StoreResult<std::optional<PlaylistRow>> read_playlist_by_uid(Db& db, std::string_view uid);
// The person's own playlists, not deleted, most recently changed first.
StoreResult<std::vector<PlaylistRow>> list_playlist_rows(Db& db, std::int64_t user);
// Other people's playlists this person may see.
StoreResult<std::vector<PlaylistRow>> list_playlist_rows_shared(Db& db, std::int64_t user);
StoreResult<void> set_playlist_sharing(Db& db, std::int64_t playlist, bool shared,
                                       const std::vector<std::int64_t>& users, bool others_change);
StoreResult<std::vector<std::int64_t>> list_playlist_share_users(Db& db, std::int64_t playlist);
StoreResult<bool> can_see_shared_playlist(Db& db, std::int64_t playlist, std::int64_t user);

// ---- Entries ----

// The live entries in list order (position, then id).
StoreResult<std::vector<PlaylistEntry>> list_playlist_entries(Db& db, std::int64_t playlist);
// Adds entries just before `before` (none: at the end); gives their uids.
StoreResult<std::vector<std::string>> add_playlist_entries(
    Db& db, std::int64_t playlist, std::optional<std::string_view> before,
    const std::vector<NewPlaylistEntry>& entries);
StoreResult<void> move_playlist_entry(Db& db, std::int64_t playlist, std::string_view uid,
                                      std::optional<std::string_view> before);
// New short keys for every entry, the removed ones included, in list order.
StoreResult<void> renumber_playlist_entries(Db& db, std::int64_t playlist);
StoreResult<std::int64_t> set_entries_removed(Db& db, std::int64_t playlist,
                                              const std::vector<std::string>& uids, bool removed);
StoreResult<std::int64_t> delete_playlist_entries(Db& db, std::int64_t playlist,
                                                  const std::vector<std::string>& uids);
StoreResult<void> set_entry_note(Db& db, std::int64_t playlist, std::string_view uid,
                                 std::string_view note);
StoreResult<void> set_entry_sides(Db& db, std::int64_t playlist,
                                  const std::vector<EntrySide>& sides);
StoreResult<void> set_entry_pin(Db& db, std::int64_t playlist, std::string_view uid,
                                std::optional<std::string_view> content_digest);
StoreResult<PlaylistRow> copy_playlist(Db& db, std::int64_t source, std::int64_t owner,
                                       std::string_view name);
StoreResult<std::vector<std::string>> save_smart_as_list(
    Db& db, std::int64_t playlist, const std::vector<NewPlaylistEntry>& entries);
StoreResult<std::vector<SongMatchFile>> list_song_match_files(Db& db);
StoreResult<std::vector<FileRecording>> list_file_confident_recordings(Db& db);

}  // namespace vz::store
