#include "vz-acoustid/answer.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "vz-json/record.h"

namespace vz::acoustid {
namespace {

using json::field;
using json::record;

// The answer's records: only the keys the program uses; the rest are skipped.

struct ErrorBody {
    std::optional<std::int64_t> code;
    std::optional<std::string> message;
    static auto json_record() {
        return record<ErrorBody>("ErrorBody", field("code", &ErrorBody::code),
                                 field("message", &ErrorBody::message));
    }
};

struct Artist {
    std::string name;
    std::optional<std::string> joinphrase;
    static auto json_record() {
        return record<Artist>("Artist", field("name", &Artist::name),
                              field("joinphrase", &Artist::joinphrase));
    }
};

struct Group {
    std::optional<std::string> title;
    static auto json_record() { return record<Group>("Group", field("title", &Group::title)); }
};

struct Recording {
    std::string id;
    std::optional<std::string> title;
    std::vector<Artist> artists;
    std::vector<Group> releasegroups;
    static auto json_record() {
        return record<Recording>("Recording", field("id", &Recording::id),
                                 field("title", &Recording::title),
                                 field("artists", &Recording::artists).defaulted(),
                                 field("releasegroups", &Recording::releasegroups).defaulted());
    }
};

struct Result_ {
    double score = 0.0;
    std::vector<Recording> recordings;
    static auto json_record() {
        return record<Result_>("Result_", field("score", &Result_::score).defaulted(),
                               field("recordings", &Result_::recordings).defaulted());
    }
};

struct Answer {
    std::string status;
    std::vector<Result_> results;
    std::optional<ErrorBody> error;
    static auto json_record() {
        return record<Answer>("Answer", field("status", &Answer::status),
                              field("results", &Answer::results).defaulted(),
                              field("error", &Answer::error));
    }
};

constexpr std::size_t kQuotedCharacters = 300;
constexpr double kConfidentScore = 0.9;

// The artists joined: each name, then for all but the last its join phrase
// (", " when it has none).
std::optional<std::string> artist_text(const std::vector<Artist>& artists) {
    if (artists.empty()) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < artists.size(); ++i) {
        out += artists[i].name;
        if (i + 1 < artists.size()) out += artists[i].joinphrase.value_or(", ");
    }
    return out;
}

IdCandidate candidate_of(const Recording& recording, double score) {
    IdCandidate c;
    c.recording_mbid = recording.id;
    if (recording.title && !recording.title->empty()) c.title = recording.title;
    c.artist = artist_text(recording.artists);
    for (const auto& group : recording.releasegroups) {
        if (group.title) {
            c.release = group.title;
            break;
        }
    }
    c.ber = std::max(0.0, 1.0 - score);
    c.confident = score >= kConfidentScore && c.title.has_value();
    return c;
}

// The first characters (code points) of the body, each invalid UTF-8 byte read
// as U+FFFD.
std::string first_characters(std::string_view body, std::size_t count) {
    std::string out;
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < body.size(); ++n) {
        const auto b0 = static_cast<unsigned char>(body[pos]);
        std::size_t len = b0 < 0x80             ? 1
                          : (b0 & 0xE0) == 0xC0 ? 2
                          : (b0 & 0xF0) == 0xE0 ? 3
                          : (b0 & 0xF8) == 0xF0 ? 4
                                                : 0;
        bool valid = len != 0 && pos + len <= body.size();
        std::uint32_t c = len == 1   ? b0
                          : len == 2 ? (b0 & 0x1F)
                          : len == 3 ? (b0 & 0x0F)
                                     : (b0 & 0x07);
        for (std::size_t i = 1; valid && i < len; ++i) {
            const auto b = static_cast<unsigned char>(body[pos + i]);
            valid = (b & 0xC0) == 0x80;
            c = (c << 6) | (b & 0x3F);
        }
        if (valid) {
            static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            valid = c >= kMin[len] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        }
        if (valid) {
            out.append(body.substr(pos, len));
            pos += len;
        } else {
            out += "\xEF\xBF\xBD";
            pos += 1;
        }
    }
    return out;
}

}  // namespace

std::string key_refusal_text(std::string_view message) {
    return fmt::format("{} ({}{}", kKeyRefused, message, kRegisterAt);
}

std::expected<std::vector<IdCandidate>, std::string> read_acoustid_answer(std::string_view body) {
    auto read = json::read_json_text<Answer>(body);
    if (!read) return std::unexpected(fmt::format("{}{}", kNotUnderstood, read.error().display()));
    Answer& answer = *read;

    if (answer.status != "ok") {
        if (answer.error && answer.error->code == 4)
            return std::unexpected(key_refusal_text(answer.error->message.value_or("invalid")));
        if (answer.error && answer.error->message &&
            answer.error->message->find("API key") != std::string::npos)
            return std::unexpected(key_refusal_text(*answer.error->message));
        return std::unexpected(
            fmt::format("{}{}", kServicePrefix, first_characters(body, kQuotedCharacters)));
    }

    std::stable_sort(answer.results.begin(), answer.results.end(),
                     [](const Result_& a, const Result_& b) { return a.score > b.score; });
    std::vector<IdCandidate> out;
    for (const auto& result : answer.results) {
        for (const auto& recording : result.recordings) {
            const bool seen = std::any_of(out.begin(), out.end(), [&](const IdCandidate& c) {
                return c.recording_mbid == recording.id;
            });
            if (!seen) out.push_back(candidate_of(recording, result.score));
        }
    }
    return out;
}

}  // namespace vz::acoustid
