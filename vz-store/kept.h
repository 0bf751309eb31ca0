#pragma once
// The device side of away copies: the libraries this install joined and
// keeps songs from, their kept lists, the songs copied (with the state of
// each copy) and the asks before copies the library no longer allows are
// deleted. Moving a waiting outbox between ids is in kept_outbox.h.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vz-store/db.h"

namespace vz::store {

inline constexpr std::string_view kOutboxSharedOnRecord =
    "another kept library shares this outbox id: its waiting changes are left where they are";

struct KeptLibraryRow {
    std::string library;
    std::string outbox_library;
    std::string name;
    std::string hints;
    bool owner = false;
    std::optional<std::int64_t> ends_at;
    std::optional<std::int64_t> last_contact;
    std::string ask_reason;
    std::string ask_by;
};

struct KeptListRow {
    std::string library;
    std::string kind;
    std::string ref;
    std::string title;
    std::string facts;
    std::int64_t added_at = 0;
    std::optional<std::int64_t> planned_at;
    std::string note;
    bool stopped = false;
};

struct KeptSongRow {
    std::string library;
    std::int64_t file = 0;
    std::string path;
    std::int64_t size = 0;
    std::string hash;
    std::string format;
    std::optional<std::int64_t> duration_ms;
    std::string meta = "{}";
    std::string state = "wanted";
    std::int64_t bytes_done = 0;
    bool verified = false;
    std::int64_t tries = 0;
    std::string error;
};

SqlResult<KeptLibraryRow> kept_library_from_row(const Row& row);
SqlResult<KeptListRow> kept_list_from_row(const Row& row);
SqlResult<KeptSongRow> read_kept_song_row_fields(const Row& row);

// Libraries
StoreResult<void> record_kept_library(Db& db, std::string_view library, std::string_view outbox,
                                      std::string_view name, std::string_view hints);
StoreResult<void> note_kept_library_contact(Db& db, std::string_view library, bool owner,
                                            std::optional<std::int64_t> ends_at,
                                            std::int64_t contact);
StoreResult<void> set_kept_ask_reason(Db& db, std::string_view library, std::string_view reason,
                                      std::string_view by, std::int64_t at);
StoreResult<std::optional<KeptLibraryRow>> read_kept_library(Db& db, std::string_view library);
StoreResult<std::vector<KeptLibraryRow>> list_kept_libraries(Db& db);
StoreResult<void> delete_kept_library(Db& db, std::string_view library);
StoreResult<void> delete_all_kept_libraries(Db& db);

// Lists
StoreResult<void> upsert_kept_list(Db& db, std::string_view library, std::string_view kind,
                                   std::string_view ref, std::string_view title,
                                   std::string_view facts, std::int64_t now);
StoreResult<void> set_kept_list_note(Db& db, std::string_view library, std::string_view kind,
                                     std::string_view ref, std::string_view note);
StoreResult<void> set_kept_list_stopped(Db& db, std::string_view library, std::string_view kind,
                                        std::string_view ref, bool stopped);
StoreResult<void> delete_kept_list(Db& db, std::string_view library, std::string_view kind,
                                   std::string_view ref);
StoreResult<std::vector<KeptListRow>> list_kept_list_rows(Db& db, std::string_view library);
StoreResult<void> replace_kept_list_songs(Db& db, std::string_view library, std::string_view kind,
                                          std::string_view ref,
                                          const std::vector<std::int64_t>& files);
StoreResult<std::vector<std::int64_t>> list_kept_list_song_files(Db& db, std::string_view library,
                                                                 std::string_view kind,
                                                                 std::string_view ref);
StoreResult<std::vector<std::int64_t>> list_files_only_in_stopped_lists(Db& db,
                                                                        std::string_view library);

// Songs
StoreResult<void> upsert_kept_song(Db& db, const KeptSongRow& plan);
StoreResult<void> set_kept_song_state(Db& db, std::string_view library, std::int64_t file,
                                      std::string_view state, std::int64_t bytes_done,
                                      bool verified, std::string_view error);
StoreResult<void> count_kept_song_try(Db& db, std::string_view library, std::int64_t file);
StoreResult<void> delete_kept_song(Db& db, std::string_view library, std::int64_t file);
StoreResult<std::optional<KeptSongRow>> read_kept_song_row(Db& db, std::string_view library,
                                                           std::int64_t file);
StoreResult<std::vector<KeptSongRow>> list_kept_song_rows(Db& db, std::string_view library);
StoreResult<std::vector<KeptSongRow>> list_unlisted_kept_songs(Db& db, std::string_view library);
StoreResult<std::vector<KeptSongRow>> list_all_kept_songs(Db& db);
StoreResult<std::int64_t> sum_kept_bytes(Db& db, const std::optional<std::string>& library);
StoreResult<std::int64_t> sum_kept_bytes_to_copy(Db& db);

// Asks
StoreResult<void> replace_asking_files(Db& db, std::string_view library,
                                       const std::vector<std::int64_t>& files);
StoreResult<void> keep_all_asking(Db& db, std::string_view library);
StoreResult<void> set_kept_ask_state(Db& db, std::string_view library, std::int64_t file,
                                     std::string_view state);
StoreResult<void> delete_kept_ask(Db& db, std::string_view library, std::int64_t file);
StoreResult<std::vector<std::int64_t>> list_kept_ask_files(Db& db, std::string_view library,
                                                           std::string_view state);
StoreResult<std::vector<std::int64_t>> list_all_kept_ask_files(Db& db, std::string_view library);

}  // namespace vz::store
