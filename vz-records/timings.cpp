#include "vz-records/timings.h"

namespace vz::records::timings {

using vz::json::JsonError;

std::expected<WordLines, JsonError> read_word_lines(std::string_view body) {
    return vz::json::read_json_text<WordLines>(body);
}

std::optional<WordLines> read_word_lines_lenient(std::string_view body) {
    auto lines = read_word_lines(body);
    if (!lines) return std::nullopt;
    return std::move(*lines);
}

std::string write_word_lines(const WordLines& lines) {
    return *vz::json::to_json_text(lines);  // numbers and texts only: cannot fail
}

std::optional<Stems> read_stems_lenient(const std::optional<std::string>& column) {
    if (!column) return std::nullopt;
    auto stems = vz::json::read_json_text<Stems>(*column);
    if (!stems) return std::nullopt;
    return std::move(*stems);
}

std::expected<std::string, JsonError> write_stems(const Stems& stems) {
    return vz::json::to_json_text(stems);
}

std::expected<std::vector<Cue>, JsonError> read_cues(std::string_view text) {
    return vz::json::read_json_text<std::vector<Cue>>(text);
}

std::string write_cues(std::span<const Cue> cues) {
    std::vector<Cue> list(cues.begin(), cues.end());
    return *vz::json::to_json_text(list);
}

std::expected<Options, JsonError> read_aligner_options(const std::optional<std::string>& setting) {
    if (!setting) return Options{};
    return check_aligner_options(*setting);
}

std::expected<Options, JsonError> check_aligner_options(std::string_view value) {
    return vz::json::read_json_text<Options>(value);
}

vz::json::JsonValue aligner_options_value(const Options& options) {
    return *vz::json::to_json_value(options);
}

}  // namespace vz::records::timings
