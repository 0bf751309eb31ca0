#pragma once
// The AcoustID lookup answer, read into ranked identification candidates: best
// result first, each recording once (at its best result's place), or one
// failure text for the user. A refused application key gets its own text, by
// whose beginning callers recognise it.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz::acoustid {

// One candidate of an identification, in the shape the library keeps it.
struct IdCandidate {
    std::string recording_mbid;
    std::optional<std::string> release_mbid;  // never set from AcoustID answers
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::optional<std::string> release;
    double ber = 1.0;  // 1 minus the score, not below 0: lower is better
    bool confident = false;
    bool operator==(const IdCandidate&) const = default;
};

inline constexpr std::string_view kNotUnderstood = "AcoustID answer not understood: ";
inline constexpr std::string_view kKeyRefused = "AcoustID refused the application key";
inline constexpr std::string_view kRegisterAt =
    "): an application key comes from registering an application at acoustid.org/new-application";
inline constexpr std::string_view kServicePrefix = "AcoustID: ";

// The refusal text with the service's message (or "invalid").
std::string key_refusal_text(std::string_view message);

// The candidates of an answer body, best first, or a failure text.
std::expected<std::vector<IdCandidate>, std::string> read_acoustid_answer(std::string_view body);

}  // namespace vz::acoustid
