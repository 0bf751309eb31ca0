#pragma once
// The outcome of asking a catalogue for one answer.

#include <cstdint>
#include <string>
#include <utility>

namespace vz::musicbrainz {

struct Fetched {
    enum class Kind : std::uint8_t { answer, not_found, failure };

    Kind kind = Kind::not_found;
    // The answer's body, or the failure text; empty for not found.
    std::string text;

    static Fetched answer(std::string body) { return {Kind::answer, std::move(body)}; }
    static Fetched not_found() { return {Kind::not_found, {}}; }
    static Fetched failure(std::string message) { return {Kind::failure, std::move(message)}; }

    bool is_answer() const { return kind == Kind::answer; }
    bool is_not_found() const { return kind == Kind::not_found; }
    bool is_failure() const { return kind == Kind::failure; }
    bool operator==(const Fetched&) const = default;
};

}  // namespace vz::musicbrainz
