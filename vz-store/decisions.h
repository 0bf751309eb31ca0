#pragma once
// The review decision log: every decision about an item under review, by a
// person or an approved rule, keyed by kind and a stable subject. Rows are
// only ever inserted; the greatest id of a kind and subject is the decision in
// effect, and a "retract" there means none is. Undoing records new decisions
// that put back what stood before (by one decision, a batch or a rule).
//
// Writes run inside the caller's write transaction; reads on any connection.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vz-store/db.h"

namespace vz::store {

inline constexpr std::string_view kDecisionColumns =
    "d.id, d.at, d.kind, d.subject, d.action, d.value, d.item_id, d.actor, "
    "d.batch";
inline constexpr std::string_view kRetract = "retract";
inline constexpr std::string_view kReopen = "open";
inline constexpr std::string_view kUserActor = "user";
inline constexpr std::string_view kPolicyActorPrefix = "policy:";
inline constexpr std::string_view kUndoBatchPrefix = "undo:";
inline constexpr std::string_view kUndoOnePrefix = "undo:one-of:";
inline constexpr std::string_view kRuleBatchPrefix = "rule:";
inline constexpr std::string_view kDecisionIdNeverNull = "decision id is never NULL";

struct Decision {
    std::int64_t id = 0;
    std::int64_t at = 0;
    std::string kind;
    std::string subject;
    std::string action;
    std::optional<std::string> value;
    std::optional<std::int64_t> item_id;
    std::string actor;
    std::optional<std::string> batch;
    bool operator==(const Decision&) const = default;
};

struct DecisionWithFiles {
    Decision decision;
    std::vector<std::int64_t> files;  // ascending
    bool operator==(const DecisionWithFiles&) const = default;
};

// Reads the nine decision columns starting at `first`; a NULL id gives none.
SqlResult<std::optional<Decision>> read_decision_row(const Row& row, int first);

// Records a decision; for the copy kinds ("album", "versions", "same-sound")
// and any action but "retract" it links the music files of the
// reconciliation run in effect. Gives the new id.
StoreResult<std::int64_t> record_decision(Db& db, std::string_view kind, std::string_view subject,
                                          std::string_view action,
                                          std::optional<std::string_view> value,
                                          std::optional<std::int64_t> item_id,
                                          std::string_view actor,
                                          std::optional<std::string_view> batch);
StoreResult<std::int64_t> record_unbatched_decision(Db& db, std::string_view kind,
                                                    std::string_view subject,
                                                    std::string_view action,
                                                    std::optional<std::string_view> value,
                                                    std::optional<std::int64_t> item_id,
                                                    std::string_view actor);

StoreResult<std::optional<Decision>> read_decision(Db& db, std::int64_t id);
// The decision in effect: none when the latest is a "retract" or there is none.
StoreResult<std::optional<Decision>> read_latest_decision(Db& db, std::string_view kind,
                                                          std::string_view subject);
// Every decision of a kind and subject, oldest first, retracts included.
StoreResult<std::vector<Decision>> list_subject_decisions(Db& db, std::string_view kind,
                                                          std::string_view subject);
// Every decision in effect, by kind, then subject.
StoreResult<std::vector<Decision>> list_standing_decisions(Db& db);
// Decisions in effect of one kind whose subject begins with the prefix, by id.
StoreResult<std::vector<Decision>> list_latest_decisions_by_subject_prefix(Db& db,
                                                                           std::string_view kind,
                                                                           std::string_view prefix);
// The decisions in effect of kinds "versions" and "same-sound" with their
// files.
StoreResult<std::vector<DecisionWithFiles>> list_standing_decisions_two_kinds(Db& db);
// The greatest id of a kind, 0 when there is none.
StoreResult<std::int64_t> latest_decision_id_of_kind(Db& db, std::string_view kind);
// The distinct subjects of a kind decided with an id above `after_id`.
StoreResult<std::vector<std::string>> list_decided_subjects_since(Db& db, std::string_view kind,
                                                                  std::int64_t after_id);
// The files linked to one decision, ascending.
StoreResult<std::vector<std::int64_t>> list_decision_files(Db& db, std::int64_t decision_id);

// ---- Undo and batches ----

struct DecisionRef {
    std::int64_t id = 0;
    std::string kind;
    std::string subject;
    std::optional<std::string> batch;
};

// The three fixed conditions list_decision_refs may use; never outside text.
enum class DecisionRefs { Batch, Id, ActorPrefix };
StoreResult<std::vector<DecisionRef>> list_decision_refs(Db& db, DecisionRefs condition,
                                                         std::string_view param);

struct BatchSummary {
    std::string batch;
    std::int64_t first_at = 0;
    std::int64_t count = 0;
    std::string kinds;
    std::string actions;
    std::optional<std::string> subject;
    bool undone = false;
    std::int64_t standing = 0;
};

struct BatchDecision {
    Decision decision;
    bool latest = false;
};

// Undoes every decision of a batch still in effect; gives how many.
StoreResult<std::int64_t> undo_batch(Db& db, std::string_view batch);
// Undoes one decision when it is still in effect: 0 or 1.
StoreResult<std::int64_t> undo_decision(Db& db, std::int64_t id);
// Undoes every decision of a rule (all versions) still in effect.
StoreResult<std::int64_t> undo_rule_decisions(Db& db, std::string_view rule_name);

// The newest batches first (undo batches never listed).
StoreResult<std::vector<BatchSummary>> list_batches(Db& db, std::int64_t limit);
StoreResult<std::vector<BatchDecision>> list_batch_decisions(Db& db, std::string_view batch);
// Decisions without a batch recorded in a second that holds at least five.
StoreResult<std::unordered_set<std::int64_t>> list_burst_decision_ids(Db& db);
inline constexpr std::int64_t kBurstDecisions = 5;

}  // namespace vz::store
