#pragma once
// Audio digests: per content, a digest of its coded audio that ignores the
// tags, so that copies differing only in their tags are recognised; the
// same-audio grouping built on them, the per-file facts it weighs, and a
// cheap signature of the library's state for results derived from it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "vz-store/db.h"

namespace vz::store {

// Contents smaller than this never take part in the same-audio grouping.
inline constexpr std::int64_t kSameAudioMinBytes = 16'384;
// Ids per query when many files are asked about at once.
inline constexpr std::size_t kIdsPerQuery = 500;

struct AudioDigestReading {
    enum class State : std::uint8_t { NotMeasured, Unreadable, Measured };
    State state = State::NotMeasured;
    std::int64_t digest = 0;  // when measured
    bool operator==(const AudioDigestReading&) const = default;
};

// A digest, or the error that kept a content from being measured.
using AudioDigestOutcome = std::variant<std::int64_t, std::string>;

// What files holding the same audio share: the audio digest of their
// content, or, for a content without one, the content itself. The two kinds
// never compare equal, whatever the numbers.
struct AudioTwin {
    enum class Kind : std::uint8_t { Digest = 0, Content = 1 };
    Kind kind = Kind::Digest;
    std::int64_t value = 0;
    auto operator<=>(const AudioTwin&) const = default;
};

struct SameAudioFile {
    std::int64_t id = 0;
    std::int64_t source_id = 0;
    Bytes rel_path;
    AudioTwin twin;
    bool operator==(const SameAudioFile&) const = default;
};
using SameAudioFileRow = SameAudioFile;

struct FileTagFacts {
    std::optional<bool> healthy;  // none without an analysis
    std::int64_t tag_count = 0;
    bool operator==(const FileTagFacts&) const = default;
};

struct LibraryStateSignature {
    std::int64_t files = 0;
    std::int64_t digests = 0;
    std::int64_t analyses = 0;
    bool operator==(const LibraryStateSignature&) const = default;
};

// Writes the content's one row, whatever version it held.
StoreResult<void> save_audio_digest(Db& db, std::int64_t content, std::uint32_t version,
                                    const AudioDigestOutcome& outcome);
// A row of another version counts as not measured.
StoreResult<AudioDigestReading> read_audio_digest(Db& db, std::int64_t content,
                                                  std::uint32_t version);
// The digest of each file's content at that version; files without one are
// absent. Asks 500 ids per query.
StoreResult<std::unordered_map<std::int64_t, std::int64_t>> read_audio_digests_of_files(
    Db& db, std::span<const std::int64_t> files, std::uint32_t version);
// Available audio files of contents of 16 KiB or more whose twin is shared
// by another such file; by twin (digests first), then file id.
StoreResult<std::vector<SameAudioFile>> list_same_audio_files(Db& db, std::uint32_t version);
// Per known file: whether its content's analysis is "ok", and the number of
// distinct tag keys with a value or a picture. Unknown ids are absent.
StoreResult<std::unordered_map<std::int64_t, FileTagFacts>> read_file_tag_facts(
    Db& db, std::span<const std::int64_t> files);
StoreResult<LibraryStateSignature> library_state_signature(Db& db);

inline StoreResult<std::unordered_map<std::int64_t, FileTagFacts>> read_file_health_and_tag_counts(
    Db& db, std::span<const std::int64_t> files) {
    return read_file_tag_facts(db, files);
}

}  // namespace vz::store
