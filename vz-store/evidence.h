#pragma once
// What the library knows about a content (one byte-identical audio
// content shared by its files): its analysis, its own tags, the external
// tags of its files, its fingerprint, its identification with ranked
// candidates and its quality reading; the contents themselves with their
// whole-file digests and the merge of an undigested content into a digested
// one; and the external tags an outside catalogue gives for a file.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vz-core/helpers.h"
#include "vz-core/store_types.h"
#include "vz-core/tags.h"
#include "vz-store/db.h"
#include "vz-store/quality.h"

namespace vz::store {

using core::ContentDigest;
using core::TagAssertion;
using Health = core::AnalysisHealth;

inline constexpr std::string_view kHealthOfContentCorrupt = "health of content {}";
inline constexpr std::string_view kDigestClaimedTwice =
    "digest of content {} ({} bytes) also claimed for {} bytes";
inline constexpr std::string_view kDigestOfContentCorrupt = "digest of content {}";
// External tags read as tags of this type, a colon and the provider.
inline constexpr std::string_view kExternalTagType = "External";

struct AudioProperties {
    std::optional<std::int64_t> duration_ms;
    std::optional<std::string> format;
    std::optional<std::uint32_t> bitrate_kbps;
    std::optional<std::uint32_t> sample_rate;
    std::optional<std::uint8_t> channels;
    bool operator==(const AudioProperties&) const = default;
};

struct IdCandidate {
    std::string recording_mbid;
    std::optional<std::string> release_mbid;
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::optional<std::string> release;
    double ber = 0;
    bool confident = false;
    bool operator==(const IdCandidate&) const = default;
};

struct Identification {
    std::string identifier;
    std::uint32_t identifier_version = 0;
    std::string corpus;
    std::vector<IdCandidate> candidates;  // best first
    bool operator==(const Identification&) const = default;
};

struct ContentRow {
    std::int64_t id = 0;
    std::int64_t size = 0;
    std::optional<ContentDigest> digest;  // only a 16-byte "xxh3-128" digest
    std::optional<std::string> digest_method;
    bool operator==(const ContentRow&) const = default;
};

// What the evidence analyzer found in one file.
struct FileEvidence {
    std::optional<ContentDigest> digest;
    std::optional<AudioProperties> properties;
    std::optional<Identification> identification;
    std::optional<QualityOutcome> quality;
    std::vector<TagAssertion> tags;
    std::vector<std::string> warnings;
    std::optional<Fingerprint> fingerprint;
    std::optional<std::string> error;
    Health health = Health::Ok;
};

// Everything the library holds about one content.
struct ContentEvidence {
    std::string analyzer;
    std::uint32_t analyzer_version = 0;
    std::optional<ContentDigest> digest;
    std::optional<AudioProperties> properties;
    std::optional<Identification> identification;
    std::optional<QualityOutcome> quality;
    // The external tags of its files (by provider, then position), then its own.
    std::vector<TagAssertion> tags;
    std::vector<std::string> warnings;
    std::optional<Fingerprint> fingerprint;
    std::optional<std::string> error;
    Health health = Health::Ok;
};

struct SharedContent {
    std::int64_t id = 0;
    ContentDigest digest = 0;
    std::string digest_method;
    std::vector<std::int64_t> files;  // ascending
    bool operator==(const SharedContent&) const = default;
};

struct FingerprintedContent {
    std::int64_t content_id = 0;
    Fingerprint fingerprint;
    std::optional<std::int64_t> duration_ms;
    bool operator==(const FingerprintedContent&) const = default;
};

// The warnings text split at line feeds (a carriage return before one goes
// with it; a last line feed adds nothing), and the inverse.
std::vector<std::string> split_warnings(std::string_view text);
std::string join_warnings(std::span<const std::string> warnings);

// ---- Reading evidence ----

// None when the content has no analysis.
StoreResult<std::optional<ContentEvidence>> read_content_evidence(Db& db, std::int64_t content);
// A missing content is the no-rows failure.
StoreResult<ContentRow> read_content(Db& db, std::int64_t content);
// The content's own tags in order, and whether its analysis is "ok".
StoreResult<std::pair<std::vector<TagAssertion>, bool>> read_content_tags(Db& db,
                                                                          std::int64_t content);

// ---- Contents ----

StoreResult<std::int64_t> insert_content(Db& db, std::int64_t size);
// The content of that digest, made when missing; the same digest with
// another size is refused as corrupt.
StoreResult<std::int64_t> find_or_insert_content(Db& db, std::int64_t size, ContentDigest digest,
                                                 std::string_view method);
// Gives the file the content of its digest and merges its undigested
// content into it, all or nothing; the content the file now has.
StoreResult<std::int64_t> merge_content_into(Db& db, std::int64_t file, std::int64_t size,
                                             ContentDigest digest, std::string_view method);
// Digested contents held by more than one file, by id.
StoreResult<std::vector<SharedContent>> list_shared_contents(Db& db);
// At most limit analysed contents with an available file, in random order.
StoreResult<std::vector<std::int64_t>> sample_analysed_contents(Db& db, std::int64_t limit);

// ---- Writing evidence ----

// Replaces what an earlier analysis stored for the content, all or nothing.
// The stored identification stays only when the evidence carries none and
// the same fingerprint (algorithm, version, values).
StoreResult<void> write_evidence(Db& db, std::int64_t content, std::string_view analyzer,
                                 std::uint32_t analyzer_version, const FileEvidence& evidence);
// The content's one identification, replacing an earlier one.
StoreResult<void> record_identification(Db& db, std::int64_t content,
                                        const Identification& identification);
// Fingerprints of contents with an available file, by content id.
StoreResult<std::vector<FingerprintedContent>> list_available_fingerprints(Db& db);
// Once per fingerprint row whose content is not identified by exactly this
// identifier, version and corpus; ascending.
StoreResult<std::vector<std::int64_t>> list_contents_needing_identification(
    Db& db, std::string_view identifier, std::uint32_t version, std::string_view corpus);

struct RecognisedRecording {
    std::string recording_mbid;
    std::optional<std::string> title;
    std::optional<std::string> artist;
    bool operator==(const RecognisedRecording&) const = default;
};
// Per content whose best candidate is confident: that candidate.
StoreResult<std::unordered_map<std::int64_t, RecognisedRecording>> list_recognised_recordings(
    Db& db);

// ---- External tags ----

// Replaces the provider's tags of the file at that path, all or nothing.
StoreResult<void> replace_external_tags(Db& db, std::int64_t source,
                                        std::span<const std::uint8_t> rel_path,
                                        std::string_view provider,
                                        std::span<const std::pair<std::string, std::string>> tags);
// Distinct providers of the file's external tags, in byte order.
StoreResult<std::vector<std::string>> list_file_tag_providers(Db& db, std::int64_t file);
// The one provider every given file has as its only one; none otherwise.
StoreResult<std::optional<std::string>> common_tag_provider(Db& db,
                                                            std::span<const std::int64_t> files);

}  // namespace vz::store
