#pragma once
// Lineups: where the same sound lies in two copies of one song, measured once per
// pair and kept as JSON text in the store's alignments under "ncc3s-a93-v2".

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vz-json/record.h"

namespace vz::records::lineups {

inline constexpr std::string_view lineup_algorithm = "ncc3s-a93-v2";

struct Point {
    std::uint64_t anchor = 0;
    std::int64_t shift = 0;
    float score = 0;
    friend bool operator==(const Point&, const Point&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Point>("Point", field("anchor", &Point::anchor),
                                       field("shift", &Point::shift),
                                       field("score", &Point::score));
    }
};

struct Refined {
    std::int64_t shift = 0;
    std::int64_t coarse = 0;
    float score = 0;
    std::uint64_t anchor = 0;
    double ms = 0;
    friend bool operator==(const Refined&, const Refined&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Refined>(
            "Refined", field("shift", &Refined::shift), field("coarse", &Refined::coarse),
            field("score", &Refined::score), field("anchor", &Refined::anchor),
            field("ms", &Refined::ms));
    }
};

struct Lineup {
    std::uint32_t rate = 0;
    std::optional<Refined> refined;
    std::vector<Point> points;
    friend bool operator==(const Lineup&, const Lineup&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Lineup>("Lineup", field("rate", &Lineup::rate),
                                        field("refined", &Lineup::refined),
                                        field("points", &Lineup::points));
    }
};

// The stored body (then white space only). A body that does not read is measured
// again by the player.
std::expected<Lineup, vz::json::JsonError> read_lineup(std::string_view body);
std::string lineup_to_text(const Lineup& lineup);
// An optional refined offset from text: the word null gives none.
std::expected<std::optional<Refined>, vz::json::JsonError> read_json_opt_refined(
    std::string_view text);

}  // namespace vz::records::lineups
