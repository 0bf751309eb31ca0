#pragma once
// Zava's stored suggestions (what it proposes for every undecided item, as
// keeping the whole group would record it), the open review session, and the
// change stamp that tells when suggestions must be worked out again.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vz-store/db.h"
#include "vz-store/decisions.h"

namespace vz::store {

// The actor of a suggestion read as a decision; never stored in decisions.
inline constexpr std::string_view kSuggestedActor = "suggested";

struct StoredSuggestion {
    std::string kind;
    std::string subject;
    std::string action;
    std::optional<std::string> value;
    std::vector<std::int64_t> files;  // in the stored order
    // Kind, subject, action, value (none first), then files id by id.
    auto operator<=>(const StoredSuggestion&) const = default;
    bool operator==(const StoredSuggestion&) const = default;
};

struct ChangeStamp {
    std::int64_t last_run = 0;
    std::int64_t last_decision = 0;
    std::int64_t measurements = 0;
    std::int64_t last_identification = 0;
    bool operator==(const ChangeStamp&) const = default;
};

// The files column: decimal ids joined by ","; anything between commas that is not an id skipped.
std::vector<std::int64_t> parse_suggestion_files(std::string_view text);
std::string suggestion_files_text(const std::vector<std::int64_t>& files);

// Replaces the stored list whole (one entry per kind and subject, the first
// in sort order); false when it already equals the new list.
StoreResult<bool> replace_suggestions(Db& db, std::vector<StoredSuggestion> suggestions);
// Ordered by kind, subject, action.
StoreResult<std::vector<StoredSuggestion>> list_suggestions(Db& db);
// The stored suggestions as decisions: id 0, at 0, actor "suggested".
StoreResult<std::vector<DecisionWithFiles>> list_suggestions_as_decisions(Db& db);

// The newest review session not closed, or none.
StoreResult<std::optional<std::int64_t>> read_open_review_session(Db& db);
StoreResult<ChangeStamp> read_change_stamp(Db& db);

}  // namespace vz::store
