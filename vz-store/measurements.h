#pragma once
// Loudness, envelopes and layouts of a content's signal, one row per content
// each, with the version of the measuring code that made it. Loudness carries
// an error instead of values when the content could not be measured.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vz-store/db.h"

namespace vz::store {

struct LoudnessMeasured {
    std::optional<double> lufs;  // none for silence
    double peak_dbfs = 0;
    // 750 counts of 400 ms blocks in 0.1 LU bins from -70 LUFS; none when
    // no histogram was made.
    std::optional<std::vector<std::uint32_t>> histogram;
};

struct LoudnessFailed {
    std::string error;
};

using LoudnessOutcome = std::variant<LoudnessMeasured, LoudnessFailed>;

struct LoudnessRow {
    std::optional<double> lufs;
    double peak_dbfs = 0;
    bool operator==(const LoudnessRow&) const = default;
};

// How loud each step is: one byte per step, b / 4 - 64 LUFS.
struct EnvelopeRow {
    std::uint32_t hop_ms = 0;
    Bytes data;
    bool operator==(const EnvelopeRow&) const = default;
};

// A content laid out over its whole length: a full-length fingerprint and
// its level in dBFS over the same steps.
struct LayoutRow {
    double seconds = 0;
    std::vector<std::uint32_t> fingerprint;
    std::vector<float> levels;
    bool operator==(const LayoutRow&) const = default;
};

// Replaces the content's row whatever its version.
StoreResult<void> write_loudness(Db& db, std::int64_t content, std::uint32_t version,
                                 const LoudnessOutcome& outcome);
// The stored values of any version; none when missing or failed.
StoreResult<std::optional<LoudnessRow>> read_loudness(Db& db, std::int64_t content);
// None when missing, failed or stored without a histogram.
StoreResult<std::optional<std::vector<std::uint32_t>>> read_loudness_histogram(
    Db& db, std::int64_t content);
// The value at position n / 2 of the n measured, non-silent values in
// ascending order; none when there are none.
StoreResult<std::optional<double>> median_library_loudness(Db& db);

StoreResult<void> write_envelope(Db& db, std::int64_t content, std::uint32_t version,
                                 std::uint32_t hop_ms, const Bytes& data);
StoreResult<std::optional<EnvelopeRow>> read_envelope(Db& db, std::int64_t content,
                                                      std::uint32_t version);
StoreResult<void> write_layout(Db& db, std::int64_t content, std::uint32_t version,
                               const LayoutRow& layout);
StoreResult<std::optional<LayoutRow>> read_layout(Db& db, std::int64_t content,
                                                  std::uint32_t version);

}  // namespace vz::store
