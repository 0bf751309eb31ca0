#pragma once
// The audio front end: interleaved 16-bit samples of any rate and channel count in,
// mono chunks at the algorithm's rate out.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "printwell/audio/resample.h"
#include "printwell/error.h"

namespace vz::printwell {

// Where the processor hands its mono chunks (at most kProcessorBufferSize samples each).
class MonoSink {
  public:
    virtual void consume_mono(std::span<const std::int16_t> samples) = 0;

  protected:
    ~MonoSink() = default;
};

inline constexpr std::size_t kProcessorBufferSize = 32768;

class AudioProcessor {
  public:
    explicit AudioProcessor(std::uint32_t target_rate);

    // Readies the processor for a stream; refuses 0 channels, then rates of 1000 Hz or
    // less and rates the resampler cannot take, and changes nothing then.
    std::expected<void, FingerprintError> reset(std::uint32_t sample_rate, std::uint16_t channels);

    // Downmixes, buffers and hands on full buffers; never fails.
    void consume(std::span<const std::int16_t> samples, MonoSink& sink);

    // Hands on what the buffer holds (resampled when a resampler is present).
    void flush(MonoSink& sink);

    std::uint32_t target_rate() const { return target_rate_; }
    std::uint16_t channels() const { return channels_; }
    const std::optional<Resampler>& resampler() const { return resampler_; }
    std::size_t buffered() const { return offset_; }

  private:
    void load(const std::int16_t* frames, std::size_t count, MonoSink& sink);
    void hand_on(MonoSink& sink);

    std::uint32_t target_rate_;
    std::uint16_t channels_ = 0;
    std::vector<std::int16_t> buffer_;
    std::size_t offset_ = 0;
    std::vector<std::int16_t> carry_;
    std::optional<Resampler> resampler_;
    std::vector<std::int16_t> output_;
};

}  // namespace vz::printwell
