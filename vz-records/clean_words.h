#pragma once
// The clean-edit word list: the words a clean edit hides, kept in the setting
// `radio.words` as the compact JSON text of a list of texts.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vz-json/record.h"

namespace vz::records::clean_words {

// A new value of the setting: a JSON list of texts, then white space only.
std::expected<std::vector<std::string>, vz::json::JsonError> read_clean_words(
    std::string_view value);

// Each text trimmed of Unicode white space at both ends and lower-cased (full
// Unicode lower-casing); those left empty dropped; order and duplicates kept.
std::vector<std::string> normalise_clean_words(std::span<const std::string> words);

// The stored text: "[" the texts joined by "," "]".
std::string clean_words_to_text(std::span<const std::string> words);

// The settings view of `radio.words`: the stored text as a JSON value; the
// built-in list when it was never set, and also when the stored text is not JSON
// (a corrupt value is logged and does not break the view).
vz::json::JsonValue clean_words_view(const std::optional<std::string>& stored,
                                     const vz::json::JsonValue& builtin);

}  // namespace vz::records::clean_words
