#pragma once
// The library's rows for Great 78 sides: the sides a person kept (with the
// files they replaced and the copies declined), the loudness and transcripts
// of sides, a file's catalogue tags, and the queue of keeps.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vz-store/db.h"

namespace vz::store {

// ---- Kept sides ----

struct KeptOffer {
    std::string kind;
    std::string file;
    std::string file_kind;
    std::string md5;
    std::int64_t size = 0;
    std::int64_t seq = 0;
    bool operator==(const KeptOffer&) const = default;
};

struct KeptSide {
    std::int64_t id = 0;
    std::string collection;
    std::string item;
    std::optional<std::string> side_file;
    std::string side;
    std::string title;
    std::string path;
    std::optional<std::string> file_name;
    std::optional<std::string> kind;
    std::optional<std::string> why;
    std::optional<std::string> md5;
    std::int64_t bytes = 0;
    std::optional<std::uint32_t> bits;
    std::optional<std::uint32_t> rate;
    std::optional<std::int64_t> source_id;
    std::optional<Bytes> rel_path;
    std::optional<std::string> kept_by;
    std::int64_t kept_ms = 0;
    std::optional<std::int64_t> checked_seq;
    std::optional<std::int64_t> missing_seq;
    std::optional<std::int64_t> withdrawn_seq;
    std::optional<KeptOffer> offer;
    bool decided = false;
};

struct EarlierCopy {
    std::string path;
    std::optional<std::string> kind;
    std::optional<std::string> md5;
    std::int64_t bytes = 0;
    std::optional<std::int64_t> source_id;
    std::optional<Bytes> rel_path;
};

struct NewKeptSide {
    std::string_view collection;
    std::string_view item;
    std::string_view side_file;
    std::string_view side;
    std::string_view title;
    std::filesystem::path path;
    std::string_view file_name;
    std::string_view kind;
    std::string_view why;
    std::string_view md5;
    std::int64_t bytes = 0;
    std::optional<std::uint32_t> bits;
    std::optional<std::uint32_t> rate;
    std::optional<std::int64_t> source_id;
    std::optional<Bytes> rel_path;
    std::optional<std::string_view> kept_by;
    std::optional<std::int64_t> checked_seq;
};

// Where a kept file lies in the library: its source and raw relative path.
struct KeptPlace {
    std::int64_t source_id = 0;
    Bytes rel_path;
};

SqlResult<KeptSide> read_kept_side_row(const Row& row);

StoreResult<std::vector<KeptSide>> list_great78_kept(Db& db);
StoreResult<std::optional<KeptSide>> find_great78_kept(Db& db, std::string_view collection,
                                                       std::string_view item,
                                                       std::string_view side_file);
// Records the kept file of a side; an earlier file at another path becomes an
// earlier copy. Gives the kept side's row id.
StoreResult<std::int64_t> record_great78_kept(Db& db, const NewKeptSide& side);
// Adopts a side kept before side files were recorded.
StoreResult<void> record_legacy_great78_kept(Db& db, std::string_view side, std::string_view item,
                                             std::string_view title, std::string_view path,
                                             std::optional<std::string_view> md5,
                                             std::int64_t bytes);
StoreResult<void> set_great78_kept_file(Db& db, std::int64_t id, std::string_view side_file,
                                        std::string_view file_name, std::string_view kind,
                                        const std::optional<KeptPlace>& place);
StoreResult<void> rekey_great78_kept(Db& db, std::int64_t id, std::string_view side,
                                     std::int64_t checked_seq);
StoreResult<void> mark_great78_kept_decided(Db& db, std::int64_t id);
StoreResult<void> mark_great78_kept_missing(Db& db, std::int64_t id, std::int64_t seq);
StoreResult<std::int64_t> withdraw_great78_item(Db& db, std::string_view item, std::int64_t seq);
StoreResult<void> set_great78_offer(Db& db, std::int64_t id, const std::optional<KeptOffer>& offer);
StoreResult<void> decline_great78_offer(Db& db, std::string_view collection, std::string_view item,
                                        std::string_view side_file, std::string_view md5);
StoreResult<std::vector<std::string>> list_great78_declined_md5s(Db& db,
                                                                 std::string_view collection,
                                                                 std::string_view item,
                                                                 std::string_view side_file);
StoreResult<std::vector<EarlierCopy>> list_great78_earlier(Db& db, std::int64_t kept_id);

// ---- Loudness, transcripts, catalogue tags ----

struct SideLoudness {
    std::optional<double> lufs;
    double peak_dbfs = 0;
};

struct SideTranscript {
    std::string file;
    std::string cues;  // JSON [{start_ms, end_ms, text}], kept as read
};

struct CatalogueTag {
    std::string key;
    std::string value;
    bool operator==(const CatalogueTag&) const = default;
};

inline constexpr std::string_view kAuthenticSound = "authentic";
inline constexpr std::string_view kAutomaticSound = "automatic";

// Replaces the side's row for the sound; any stored envelope goes with it.
StoreResult<void> save_great78_loudness(Db& db, std::string_view side, std::string_view sound,
                                        std::uint32_t version, std::optional<double> lufs,
                                        double peak_dbfs);
StoreResult<void> save_great78_envelope(Db& db, std::string_view side, std::string_view sound,
                                        const Bytes& envelope);
StoreResult<std::optional<SideLoudness>> read_great78_loudness(Db& db, std::string_view side,
                                                               std::string_view sound);
StoreResult<std::optional<Bytes>> read_great78_envelope(Db& db, std::string_view side,
                                                        std::string_view sound);
StoreResult<std::optional<SideTranscript>> read_great78_transcript(Db& db, std::string_view side);
StoreResult<void> save_great78_transcript(Db& db, std::string_view side, std::string_view file,
                                          std::string_view cues);
StoreResult<std::vector<CatalogueTag>> list_external_tags_of_file(Db& db, std::int64_t file_id,
                                                                  std::string_view provider);

// ---- The keeping queue ----

inline constexpr std::int64_t kMaxLiveKeeps = 200;

struct KeepRow {
    std::int64_t id = 0;
    std::string collection;
    std::string side;
    std::string item;
    std::string side_file;
    std::string title;
    std::string file_name;
    std::string kind;
    std::string why;
    std::int64_t size = 0;
    std::string md5;
    std::string url;
    std::int64_t by_user = 0;
    std::int64_t by_device = 0;
    std::string state;
    std::optional<std::string> reason;
    std::int64_t tries = 0;
    std::int64_t done_bytes = 0;
    std::int64_t queued_ms = 0;
    std::int64_t updated_ms = 0;
};

struct NewKeep {
    std::string_view collection;
    std::string_view side;
    std::string_view item;
    std::string_view side_file;
    std::string_view title;
    std::string_view file_name;
    std::string_view kind;
    std::string_view why;
    std::int64_t size = 0;
    std::string_view md5;
    std::string_view url;
    std::int64_t by_user = 0;
    std::int64_t by_device = 0;
};

struct KeepQueuedNew {
    std::int64_t id = 0;
};
struct KeepAlreadyQueued {
    std::int64_t id = 0;
};
struct KeepQueueFull {};
using KeepQueued = std::variant<KeepQueuedNew, KeepAlreadyQueued, KeepQueueFull>;

SqlResult<KeepRow> read_keep_row(const Row& row);

StoreResult<KeepQueued> queue_great78_keep(Db& db, const NewKeep& keep);
StoreResult<std::optional<KeepRow>> read_great78_keep(Db& db, std::int64_t id);
// Every live keep in id order, then at most `finished_limit` finished ones,
// most recently updated first.
StoreResult<std::vector<KeepRow>> list_great78_keeps(Db& db, std::int64_t finished_limit);
StoreResult<void> update_great78_keep(Db& db, std::int64_t id, std::string_view state,
                                      std::optional<std::string_view> reason, std::int64_t tries,
                                      std::int64_t done_bytes);
StoreResult<std::int64_t> requeue_running_great78_keeps(Db& db);

}  // namespace vz::store
