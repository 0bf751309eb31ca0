#pragma once
// Small files kept beside images and in the data folder: written whole to a
// temporary file next to them and then moved over them, so a reader never finds
// one half-written.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vz::records {

// Writes `bytes` to `temp` (created or emptied, close-on-exec), flushes it to disk
// and renames it over `path`. On failure the temporary file is removed and the
// error says which step failed.
std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                              const std::filesystem::path& temp,
                                              std::string_view bytes);

// `path` with its extension replaced by `extension` (without the dot).
std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view extension);

}  // namespace vz::records
