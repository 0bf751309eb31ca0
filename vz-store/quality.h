#pragma once
// Quality readings of a content's signal (where its spectrum ends, whether
// it ends in a sharp wall, the share of clipped samples), the work lists of
// contents still to measure, and the small reads of a content's analysis,
// playable file and fingerprint that measuring and comparing need.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vz-store/db.h"

namespace vz::store {

struct Fingerprint {
    std::string algorithm;
    std::uint32_t version = 0;
    std::string decoder;
    double seconds = 0;
    std::vector<std::uint32_t> vals;
    bool operator==(const Fingerprint&) const = default;
};

struct QualityReading {
    std::uint32_t version = 0;
    std::uint32_t sample_rate = 0;
    double bandwidth_hz = 0;
    bool sharp_cutoff = false;
    double clipped = 0;
    double seconds = 0;
    std::optional<std::string> reading;
    bool operator==(const QualityReading&) const = default;
};

struct QualityFailed {
    std::uint32_t version = 0;
    std::string error;
    bool operator==(const QualityFailed&) const = default;
};

// Measured, or the error that kept the content from being measured.
using QualityOutcome = std::variant<QualityReading, QualityFailed>;

struct ContentQualityRow {
    std::int64_t content_id = 0;
    std::string format;
    QualityReading quality;
    bool operator==(const ContentQualityRow&) const = default;
};

struct FileWithFormat {
    Bytes path;
    std::string format;
    std::optional<std::uint32_t> bitrate_kbps;
    bool operator==(const FileWithFormat&) const = default;
};

// Fingerprint values stored as 4-byte little-endian numbers back to back; a
// last group of fewer than 4 bytes is ignored when reading.
Bytes fingerprint_bytes(const std::vector<std::uint32_t>& vals);
std::vector<std::uint32_t> fingerprint_values(const Bytes& bytes);

// Replaces the content's row whatever its version.
StoreResult<void> write_quality_reading(Db& db, std::int64_t content, std::uint32_t version,
                                        const QualityOutcome& outcome);
// None when there is no row or the row is failed.
StoreResult<std::optional<QualityReading>> read_quality(Db& db, std::int64_t content);
StoreResult<std::optional<QualityOutcome>> read_quality_outcome(Db& db, std::int64_t content);
// Measured rows of contents with an available file and an analysed format.
StoreResult<std::vector<ContentQualityRow>> list_quality_readings(Db& db);
// (measured rows, of those the ones with a reading text).
StoreResult<std::pair<std::int64_t, std::int64_t>> count_quality_readings(Db& db);
StoreResult<std::int64_t> forget_other_quality_versions(Db& db, std::uint32_t version);

// Healthy analysed contents with an available file whose measurement is
// missing, of another version or (quality and loudness) failed; ascending.
StoreResult<std::vector<std::int64_t>> list_contents_needing_quality(Db& db, std::uint32_t version);
StoreResult<std::vector<std::int64_t>> list_contents_needing_envelope(Db& db,
                                                                      std::uint32_t version);
StoreResult<std::vector<std::int64_t>> list_contents_needing_loudness(Db& db,
                                                                      std::uint32_t version);

// The content's available file with the lowest id, with its analysed format.
StoreResult<std::optional<FileWithFormat>> find_content_file_with_format(Db& db,
                                                                         std::int64_t content);
StoreResult<std::optional<std::pair<std::string, std::uint32_t>>> read_analyzer(
    Db& db, std::int64_t content);
StoreResult<std::optional<std::int64_t>> read_content_duration_ms(Db& db, std::int64_t content);
StoreResult<std::optional<Fingerprint>> read_fingerprint(Db& db, std::int64_t content);

}  // namespace vz::store
