#pragma once
// The entries of another library's song plan ("copies.plan", its list "songs"),
// each read into a kept-song row. An entry that cannot be read gives no row and is
// never an error.

#include <optional>
#include <string_view>
#include <vector>

#include "vz-json/json.h"
#include "vz-store/kept.h"

namespace vz::records::kept_songs {

std::optional<vz::store::KeptSongRow> read_kept_song_entry(std::string_view library,
                                                           const vz::json::JsonValue& entry);

// The rows of a list's elements in order; elements that give no row are dropped
// (so is everything when the value is not a list).
std::vector<vz::store::KeptSongRow> read_kept_song_list(std::string_view library,
                                                        const vz::json::JsonValue& songs);

}  // namespace vz::records::kept_songs
