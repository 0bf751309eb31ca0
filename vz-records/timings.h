#pragma once
// Records that time text against audio: lyrics words placed by the aligner, the
// separated stems it kept, the timed lines of a Great 78 side's transcript, and
// the aligner's options (the setting `align.options`). All are kept as JSON text.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vz-json/record.h"

namespace vz::records::timings {

struct Word {
    std::uint64_t ms = 0;
    std::uint64_t end_ms = 0;
    std::string text;
    float score = 0;
    friend bool operator==(const Word&, const Word&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Word>("Word", field("ms", &Word::ms),
                                      field("end_ms", &Word::end_ms), field("text", &Word::text),
                                      field("score", &Word::score));
    }
};

// The lyrics' lines in order, each its words in order.
using WordLines = std::vector<std::vector<Word>>;

struct Stems {
    std::filesystem::path vocals;
    std::filesystem::path accompaniment;
    friend bool operator==(const Stems&, const Stems&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Stems>("Stems", field("vocals", &Stems::vocals),
                                       field("accompaniment", &Stems::accompaniment));
    }
};

struct Cue {
    std::uint64_t start_ms = 0;
    std::uint64_t end_ms = 0;
    std::string text;
    friend bool operator==(const Cue&, const Cue&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Cue>("Cue", field("start_ms", &Cue::start_ms),
                                     field("end_ms", &Cue::end_ms), field("text", &Cue::text));
    }
};

enum class Window : std::uint8_t { lines, song };
inline auto json_enum(Window) {
    return vz::json::enumeration<Window>("Window", "lines", "song");
}

// The aligner's options.
struct Options {
    bool separate = true;
    Window window = Window::lines;
    bool quantize = false;
    bool keep_stems = true;
    friend bool operator==(const Options&, const Options&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Options>(
            "Options", field("separate", &Options::separate), field("window", &Options::window),
            field("quantize", &Options::quantize), field("keep_stems", &Options::keep_stems));
    }
};

// The column `body` of word timings, strictly, and as the lyrics answer reads it
// (a text that does not read is no word timings).
std::expected<WordLines, vz::json::JsonError> read_word_lines(std::string_view body);
std::optional<WordLines> read_word_lines_lenient(std::string_view body);
// Compact: lines of words, each word's members in the order ms, end_ms, text, score.
std::string write_word_lines(const WordLines& lines);

// The column `stems`: none when the column is null or its text does not read.
std::optional<Stems> read_stems_lenient(const std::optional<std::string>& column);
// Compact, vocals then accompaniment; a path that is not UTF-8 cannot be written.
std::expected<std::string, vz::json::JsonError> write_stems(const Stems& stems);

// The column `cues` of a Great 78 transcript.
std::expected<std::vector<Cue>, vz::json::JsonError> read_cues(std::string_view text);
std::string write_cues(std::span<const Cue> cues);

// The setting `align.options`: absent gives the defaults; a stored text that does
// not read is an error (its display text refuses the call).
std::expected<Options, vz::json::JsonError> read_aligner_options(
    const std::optional<std::string>& setting);
// A new value of the setting, checked before it is stored.
std::expected<Options, vz::json::JsonError> check_aligner_options(std::string_view value);
vz::json::JsonValue aligner_options_value(const Options& options);

}  // namespace vz::records::timings
