#pragma once
// Two copies of a song lined up to the sample, and the word timings of a
// content's lyrics, kept per lyrics text and per aligner.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vz-store/db.h"

namespace vz::store {

struct AlignmentRow {
    std::int64_t lead_content = 0;
    std::int64_t copy_content = 0;
    std::string body;
    bool operator==(const AlignmentRow&) const = default;
};

struct StoredAlignment {
    double coarse_s = 0;
    std::string body;
    bool operator==(const StoredAlignment&) const = default;
};

struct WordTimings {
    std::string aligner;
    std::int64_t created_at = 0;
    std::string body;
    std::optional<std::string> stems;
    bool operator==(const WordTimings&) const = default;
};

// Inserts or replaces the row of (lead, copy, algorithm).
StoreResult<void> save_alignment(Db& db, std::int64_t lead, std::int64_t copy,
                                 std::string_view algorithm, double coarse_s,
                                 std::string_view body);
// Exactly that ordered pair; the other way round is not tried.
StoreResult<std::optional<StoredAlignment>> read_alignment(Db& db, std::int64_t lead,
                                                           std::int64_t copy,
                                                           std::string_view algorithm);
// By lead, then copy.
StoreResult<std::vector<AlignmentRow>> list_alignments(Db& db, std::string_view algorithm);

// Replaces the row of (content, lyrics hash, aligner).
StoreResult<void> write_word_timings(Db& db, std::int64_t content, std::string_view lyrics_hash,
                                     std::string_view aligner, std::string_view body,
                                     std::optional<std::string_view> stems);
// The newest timing of the content for the lyrics (of the aligner when given).
StoreResult<std::optional<WordTimings>> read_word_timings(Db& db, std::int64_t content,
                                                          std::string_view lyrics_hash,
                                                          std::optional<std::string_view> aligner);
// (content, timings) for one lyrics text, newest first.
StoreResult<std::vector<std::pair<std::int64_t, WordTimings>>> list_word_timings_for_lyrics(
    Db& db, std::string_view lyrics_hash);
// How many rows went.
StoreResult<std::int64_t> delete_word_timings(Db& db, std::int64_t content);

}  // namespace vz::store
