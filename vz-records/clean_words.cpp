#include "vz-records/clean_words.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "vz-log/log.h"

namespace vz::records::clean_words {

using vz::json::JsonError;
using vz::json::JsonValue;

std::expected<std::vector<std::string>, JsonError> read_clean_words(std::string_view value) {
    return vz::json::read_json_text<std::vector<std::string>>(value);
}

namespace {

std::string trim_and_lower(const std::string& word) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(word);
    std::int32_t begin = 0;
    std::int32_t end = s.length();
    while (begin < end) {
        UChar32 c = s.char32At(begin);
        if (!u_isUWhiteSpace(c)) break;
        begin += U16_LENGTH(c);
    }
    while (end > begin) {
        UChar32 c = s.char32At(end - 1);
        if (!u_isUWhiteSpace(c)) break;
        end -= U16_LENGTH(c);
    }
    icu::UnicodeString trimmed(s, begin, end - begin);
    trimmed.toLower(icu::Locale::getRoot());
    std::string out;
    trimmed.toUTF8String(out);
    return out;
}

}  // namespace

std::vector<std::string> normalise_clean_words(std::span<const std::string> words) {
    std::vector<std::string> out;
    out.reserve(words.size());
    for (const auto& w : words) {
        std::string n = trim_and_lower(w);
        if (!n.empty()) out.push_back(std::move(n));
    }
    return out;
}

std::string clean_words_to_text(std::span<const std::string> words) {
    std::vector<std::string> list(words.begin(), words.end());
    return *vz::json::to_json_text(list);
}

JsonValue clean_words_view(const std::optional<std::string>& stored, const JsonValue& builtin) {
    if (!stored) return builtin;
    auto v = vz::json::parse_json_text(*stored);
    if (!v) {
        vz::log::warn("vz_records::clean_words",
                      "the stored clean-edit words do not read; the built-in list is shown",
                      {{"error", v.error().display()}});
        return builtin;
    }
    return std::move(*v);
}

}  // namespace vz::records::clean_words
