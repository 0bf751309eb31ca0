#pragma once
// What devices hand each other: the list of libraries a device hands over (with
// the card it carries), and the timing maps of playing together, small JSON files
// of one signed integer per key ("together-bias.json", "together-delay.json").

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vz-json/record.h"
#include "vz-records/looks.h"

namespace vz::records::handover {

// One library handed over.
struct Handed {
    std::string id;
    std::string key;
    std::vector<std::string> addrs;
    std::string name;
    std::optional<std::string> relay;
    std::optional<std::string> follow;
    friend bool operator==(const Handed&, const Handed&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Handed>(
            "Handed", field("id", &Handed::id), field("key", &Handed::key),
            field("addrs", &Handed::addrs), field("name", &Handed::name),
            field("relay", &Handed::relay), field("follow", &Handed::follow));
    }
};

// The hand-over frame of "vz/handover/1".
struct Frame {
    std::string secret;
    std::optional<looks::Card> card;
    std::vector<Handed> libraries;
    friend bool operator==(const Frame&, const Frame&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Frame>("Frame", field("secret", &Frame::secret),
                                       field("card", &Frame::card),
                                       field("libraries", &Frame::libraries));
    }
};

std::expected<std::vector<Handed>, vz::json::JsonError> read_handover_list(std::string_view bytes);
std::expected<Frame, vz::json::JsonError> read_handover_frame(std::string_view bytes);
std::expected<std::string, vz::json::JsonError> write_handover_frame(const Frame& frame);

// ---------------------------------------------------------------------------
// Timing maps

using TimingMap = std::map<std::string, std::int64_t>;

// A map holds at most this many keys.
inline constexpr std::size_t timing_map_capacity = 64;

// Strict: one JSON object of signed 64-bit integers, then white space only. A key
// given twice keeps its last value.
std::expected<TimingMap, vz::json::JsonError> read_timing_map(std::string_view text);

// The file's map. A missing or unreadable file, or one that is not an object, is an
// empty map; within an object, an entry whose value is not a signed 64-bit integer
// is passed over and the others are kept, so that one bad entry does not lose every
// other device's timing.
TimingMap load_timing_map(const std::filesystem::path& path);
std::optional<std::int64_t> timing_map_get(const std::filesystem::path& path, std::string_view key);

// Puts one key into the file's map. A new key in a full map takes the place of one
// entry (the first by key) rather than of all of them. Written to the path with its
// extension replaced by "json.tmp" and moved over it.
std::expected<void, std::string> save_timing_map(const std::filesystem::path& path,
                                                 std::string_view key, std::int64_t value);

std::string timing_map_to_text(const TimingMap& map);

}  // namespace vz::records::handover
