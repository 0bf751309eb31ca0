#pragma once
// The state and kind words the library store keeps in its tables, with the word
// each value is stored as and the reading of a stored word. The store includes
// this header; the core keeps it so that nothing here depends on the store.
//
// Words are compared exactly (length and bytes): "Audio" or "DRM" name nothing.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vz::core {

namespace store_words_detail {
template <class Enum, std::size_t N>
constexpr std::optional<Enum> parse(const std::array<std::string_view, N>& words,
                                    std::string_view text) {
    for (std::size_t i = 0; i < N; ++i) {
        if (words[i] == text) return static_cast<Enum>(i);
    }
    return std::nullopt;
}
}  // namespace store_words_detail

// The `kind` of a file. A stored word outside the four reads back as Other.
enum class FileKind : std::uint8_t { Audio = 0, Image = 1, Sidecar = 2, Other = 3 };
inline constexpr std::array<std::string_view, 4> kFileKindWords{"audio", "image", "sidecar",
                                                                "other"};
constexpr std::string_view file_kind_word(FileKind v) {
    return kFileKindWords[static_cast<std::size_t>(v)];
}
constexpr std::optional<FileKind> parse_file_kind(std::string_view text) {
    return store_words_detail::parse<FileKind>(kFileKindWords, text);
}

// The `health` of an analysis.
enum class AnalysisHealth : std::uint8_t {
    Ok = 0,
    Damaged = 1,
    Truncated = 2,
    Undecodable = 3,
    Drm = 4,
    Unreadable = 5,
};
inline constexpr std::array<std::string_view, 6> kAnalysisHealthWords{
    "ok", "damaged", "truncated", "undecodable", "drm", "unreadable"};
constexpr std::string_view analysis_health_word(AnalysisHealth v) {
    return kAnalysisHealthWords[static_cast<std::size_t>(v)];
}
constexpr std::optional<AnalysisHealth> parse_analysis_health(std::string_view text) {
    return store_words_detail::parse<AnalysisHealth>(kAnalysisHealthWords, text);
}

// The `state` of a job.
enum class JobState : std::uint8_t {
    Queued = 0,
    Running = 1,
    Paused = 2,
    Cancelled = 3,
    Completed = 4,
    Failed = 5,
    Interrupted = 6,
};
inline constexpr std::array<std::string_view, 7> kJobStateWords{
    "queued", "running", "paused", "cancelled", "completed", "failed", "interrupted"};
constexpr std::string_view job_state_word(JobState v) {
    return kJobStateWords[static_cast<std::size_t>(v)];
}
constexpr std::optional<JobState> parse_job_state(std::string_view text) {
    return store_words_detail::parse<JobState>(kJobStateWords, text);
}

// The `state` of a job's stage.
enum class StageState : std::uint8_t { Pending = 0, Ready = 1, Done = 2 };
inline constexpr std::array<std::string_view, 3> kStageStateWords{"pending", "ready", "done"};
constexpr std::string_view stage_state_word(StageState v) {
    return kStageStateWords[static_cast<std::size_t>(v)];
}
constexpr std::optional<StageState> parse_stage_state(std::string_view text) {
    return store_words_detail::parse<StageState>(kStageStateWords, text);
}

// The `state` of a job's item.
enum class JobItemState : std::uint8_t { Pending = 0, Done = 1, Failed = 2, Skipped = 3 };
inline constexpr std::array<std::string_view, 4> kJobItemStateWords{"pending", "done", "failed",
                                                                    "skipped"};
constexpr std::string_view job_item_state_word(JobItemState v) {
    return kJobItemStateWords[static_cast<std::size_t>(v)];
}
constexpr std::optional<JobItemState> parse_job_item_state(std::string_view text) {
    return store_words_detail::parse<JobItemState>(kJobItemStateWords, text);
}

}  // namespace vz::core
