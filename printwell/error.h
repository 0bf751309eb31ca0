#pragma once
// The one error type of the fingerprinter. Its text is a short lower-case line
// without a full stop; callers put it after a prefix of their own.

#include <cstdint>
#include <string>

namespace vz::printwell {

inline constexpr char kInvalidSampleRateText[] = "invalid sample rate: {} (must be > 1000)";
inline constexpr char kInvalidChannelCountText[] = "invalid channel count: {} (must be >= 1)";
inline constexpr char kUnknownAlgorithmText[] = "unknown algorithm: {}";
inline constexpr char kResamplingUnavailableText[] =
    "resampling not available (enable 'resample' feature)";
inline constexpr char kInvalidFingerprintText[] = "invalid fingerprint data";
inline constexpr char kNotStartedText[] = "pipeline not started (call start() first)";
inline constexpr char kResamplingText[] = "resampling error: {}";

struct FingerprintError {
    enum class Kind : std::uint8_t {
        InvalidSampleRate,
        InvalidChannelCount,
        UnknownAlgorithm,
        ResamplingUnavailable,
        InvalidFingerprint,
        NotStarted,
        Resampling,
    };

    Kind kind = Kind::NotStarted;
    // The rate, the channel count or the algorithm number, for the variants that carry one.
    std::uint32_t number = 0;
    // The message of a resampling error.
    std::string message;

    static FingerprintError invalid_sample_rate(std::uint32_t rate) {
        return {Kind::InvalidSampleRate, rate, {}};
    }
    static FingerprintError invalid_channel_count(std::uint16_t channels) {
        return {Kind::InvalidChannelCount, channels, {}};
    }
    static FingerprintError unknown_algorithm(std::uint8_t algorithm) {
        return {Kind::UnknownAlgorithm, algorithm, {}};
    }
    static FingerprintError resampling_unavailable() {
        return {Kind::ResamplingUnavailable, 0, {}};
    }
    static FingerprintError invalid_fingerprint() { return {Kind::InvalidFingerprint, 0, {}}; }
    static FingerprintError not_started() { return {Kind::NotStarted, 0, {}}; }
    static FingerprintError resampling(std::string message) {
        return {Kind::Resampling, 0, std::move(message)};
    }

    // The one-line text form.
    std::string text() const;

    friend bool operator==(const FingerprintError&, const FingerprintError&) = default;
};

}  // namespace vz::printwell
