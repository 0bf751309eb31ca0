#include "vz-records/lineups.h"

namespace vz::records::lineups {

std::expected<Lineup, vz::json::JsonError> read_lineup(std::string_view body) {
    return vz::json::read_json_text<Lineup>(body);
}

std::string lineup_to_text(const Lineup& lineup) {
    return *vz::json::to_json_text(lineup);  // numbers only: cannot fail
}

std::expected<std::optional<Refined>, vz::json::JsonError> read_json_opt_refined(
    std::string_view text) {
    return vz::json::read_json_text<std::optional<Refined>>(text);
}

}  // namespace vz::records::lineups
