#pragma once
// The inventory: the sources (folders people chose), every file found in
// them with the facts a scan gathers, the link from a file to its byte
// content, the work lists the jobs ask for, and the library statistics.
//
// Paths are raw operating-system bytes, never decoded.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vz-core/store_types.h"
#include "vz-store/db.h"
#include "vz-volumes/volumes.h"

namespace vz::store {

using core::AnalysisHealth;
using core::FileKind;

inline constexpr std::string_view kNoFile = "no file {}";
inline constexpr std::string_view kHealthCorrupt = "health {}";

struct SourceRow {
    std::int64_t id = 0;
    Bytes root;
    std::optional<std::string> fs_uuid;
    std::optional<std::string> fs_type;
    std::optional<Bytes> path_in_volume;
    bool stable_inodes = false;
    bool operator==(const SourceRow&) const = default;
};

struct FileRow {
    std::int64_t id = 0;
    std::int64_t source_id = 0;
    Bytes rel_path;
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t dev = 0;
    std::int64_t ino = 0;
    FileKind kind = FileKind::Other;  // an unknown stored word reads as Other
    std::optional<std::int64_t> content_id;
    bool available = true;
    bool operator==(const FileRow&) const = default;
};

// One file as a scan of a source found it.
struct ScannedFile {
    Bytes rel_path;
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t dev = 0;
    std::int64_t ino = 0;
    FileKind kind = FileKind::Other;
};

// A file of a size shared with another file, with its full path: the root
// and the relative path joined byte for byte.
struct SameSizeFile {
    std::int64_t file_id = 0;
    Bytes path;
    std::int64_t size = 0;
    bool operator==(const SameSizeFile&) const = default;
};

struct LibraryStats {
    std::int64_t sources = 0;
    std::int64_t files = 0;
    std::int64_t available = 0;
    std::int64_t audio = 0;
    std::int64_t analysed = 0;
    std::int64_t identified = 0;
    std::int64_t recognised = 0;
    // Most frequent first; equal counts by the stored word.
    std::vector<std::pair<AnalysisHealth, std::int64_t>> health;
    std::int64_t duplicate_contents = 0;
    std::int64_t duplicate_files = 0;
    std::int64_t duplicate_bytes = 0;
};

// Row readers of the column lists below, from the first column.
inline constexpr std::string_view kSourceColumns =
    "id, root, fs_uuid, fs_type, path_in_volume, stable_inodes";
inline constexpr std::string_view kFileColumns =
    "id, source_id, rel_path, size, mtime_ns, dev, ino, kind, content_id, available";
SqlResult<SourceRow> read_source_row_fields(const Row& row);
SqlResult<FileRow> read_file_row_fields(const Row& row);

// The root and the relative path as one path: a relative path that begins
// with "/" stands alone; otherwise one "/" joins them unless the root is
// empty or ends with one.
Bytes join_path_bytes(std::span<const std::uint8_t> root, std::span<const std::uint8_t> rel);

// ---- Sources ----

StoreResult<std::int64_t> add_source(Db& db, std::span<const std::uint8_t> root,
                                     const volumes::VolumeLocation& location);
StoreResult<SourceRow> load_source_row(Db& db, std::int64_t id);
StoreResult<std::vector<SourceRow>> list_source_rows(Db& db);

// ---- Files ----

StoreResult<FileRow> load_file_row(Db& db, std::int64_t id);
StoreResult<std::optional<FileRow>> read_file_row(Db& db, std::int64_t id);
StoreResult<std::optional<std::int64_t>> find_file_id_by_path(Db& db, std::int64_t source,
                                                              std::span<const std::uint8_t> rel);
StoreResult<std::vector<FileRow>> list_file_rows_of_source(Db& db, std::int64_t source);
// The files of each source in the order given, appended.
StoreResult<std::vector<std::int64_t>> list_file_ids_of_sources(
    Db& db, std::span<const std::int64_t> sources);
// Available files first, then by id.
StoreResult<std::vector<FileRow>> list_file_rows_of_content(Db& db, std::int64_t content);
// (file id, content id) of every available file with a content, by file id.
StoreResult<std::vector<std::pair<std::int64_t, std::int64_t>>> list_available_file_contents(
    Db& db);

// ---- Scans and contents ----

// Records one scan of a source, all or nothing: a new path is inserted, a
// known one updated (its content kept only when size, mtime and, on a source
// with stable inodes, the inode are unchanged) and made available again. With
// mark_missing, the source's files this scan did not see become unavailable.
// The file ids, one per given file in order.
StoreResult<std::vector<std::int64_t>> record_scanned_files(Db& db, std::int64_t source,
                                                            std::span<const ScannedFile> files,
                                                            bool mark_missing, std::int64_t job);
// The source's available audio files whose content has no analysis by this
// analyzer at this version or later: (file id, size) by file id.
StoreResult<std::vector<std::pair<std::int64_t, std::int64_t>>> list_files_to_analyze(
    Db& db, std::int64_t source, std::string_view analyzer, std::uint32_t version);
StoreResult<void> set_file_content(Db& db, std::int64_t file, std::int64_t content);
// Available files whose size is shared and not all hashed: by size, then id.
StoreResult<std::vector<SameSizeFile>> list_files_needing_digest(Db& db);
// Distinct sizes above 0 of the files that are not pending items of the stage.
StoreResult<std::vector<std::int64_t>> list_file_sizes_outside_pending_items(
    Db& db, std::int64_t job, std::string_view stage);
// Per content analysed "ok" with an available file, its lowest available
// file id; ascending.
StoreResult<std::vector<std::int64_t>> list_first_file_of_healthy_contents(Db& db);

// (file id, content id) of every file with a content, available or not, by id.
StoreResult<std::vector<std::pair<std::int64_t, std::int64_t>>> list_file_contents(Db& db);
// The number of files holding the content.
StoreResult<std::int64_t> count_content_files(Db& db, std::int64_t content);

// What the song matching weighs of one file.
struct FileMatchFacts {
    std::int64_t id = 0;
    // "xxh3-128:" and the digest in lower-case hexadecimal; none without one.
    std::optional<std::string> digest;
    std::optional<std::int64_t> duration_ms;
    bool available = false;
    bool operator==(const FileMatchFacts&) const = default;
};
// One per file row, by id.
StoreResult<std::vector<FileMatchFacts>> list_file_match_facts(Db& db);

// ---- Statistics ----

StoreResult<LibraryStats> count_library_stats(Db& db);

// Other callers' names for the same queries.
inline StoreResult<std::vector<SameSizeFile>> list_same_size_files(Db& db) {
    return list_files_needing_digest(db);
}
inline StoreResult<std::vector<std::int64_t>> list_file_ids_of_source(
    Db& db, std::span<const std::int64_t> sources) {
    return list_file_ids_of_sources(db, sources);
}
inline StoreResult<std::vector<std::pair<std::int64_t, std::int64_t>>> list_files_needing_analysis(
    Db& db, std::int64_t source, std::string_view analyzer, std::uint32_t version) {
    return list_files_to_analyze(db, source, analyzer, version);
}
inline StoreResult<std::vector<std::int64_t>> list_first_healthy_file_per_content(Db& db) {
    return list_first_file_of_healthy_contents(db);
}
inline StoreResult<std::vector<std::int64_t>> list_sizes_not_pending(Db& db, std::int64_t job,
                                                                     std::string_view stage) {
    return list_file_sizes_outside_pending_items(db, job, stage);
}

}  // namespace vz::store
