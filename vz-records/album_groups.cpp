#include "vz-records/album_groups.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace vz::records::album_groups {

bool group_matches_query(const std::optional<std::string>& name, std::string_view second_name,
                         std::optional<std::string_view> query) {
    if (!query || query->empty()) return true;
    std::string joined = name.value_or(std::string());
    joined.push_back(' ');
    joined.append(second_name);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(joined);
    u.toLower(icu::Locale::getRoot());
    std::string lowered;
    u.toUTF8String(lowered);
    return lowered.find(*query) != std::string::npos;
}

std::optional<FileRow> file_row_of_entry(const std::filesystem::directory_entry& entry) {
    std::error_code ec;
    auto status = entry.symlink_status(ec);
    if (ec) return std::nullopt;
    // The entry itself, not what a link points to: a link is not a regular file.
    if (!std::filesystem::is_regular_file(status)) return std::nullopt;
    FileRow row;
    row.size = entry.file_size(ec);
    if (ec) return std::nullopt;
    auto t = entry.last_write_time(ec);
    row.modified = ec ? std::filesystem::file_time_type::clock::from_sys(
                            std::chrono::system_clock::time_point{})
                      : t;
    row.path = entry.path();
    return row;
}

}  // namespace vz::records::album_groups
