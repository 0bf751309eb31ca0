#pragma once
// Two small routines of the collection views: the typed-query test of the album
// group list, and one step of a folder listing for the placeholder-art cache.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vz::records::album_groups {

// Keeps a group when no query is given (an empty query is none), or when its name
// (empty when absent), one space and its second name, lower-cased, contain the
// query (lower-cased by the caller).
bool group_matches_query(const std::optional<std::string>& name, std::string_view second_name,
                         std::optional<std::string_view> query);

struct FileRow {
    std::filesystem::file_time_type modified;  // the epoch when it cannot be read
    std::uint64_t size = 0;
    std::filesystem::path path;
};

// A regular file's row; none for entries that cannot be read or are not regular
// files.
std::optional<FileRow> file_row_of_entry(const std::filesystem::directory_entry& entry);

}  // namespace vz::records::album_groups
