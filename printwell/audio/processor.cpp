#include "printwell/audio/processor.h"

#include <algorithm>
#include <cstring>

#include "printwell/simd/dot_product.h"

namespace vz::printwell {

namespace {
constexpr int kResampleFilterSize = 16;
constexpr int kResamplePhaseShift = 8;
constexpr double kResampleCutoff = 0.8;
}  // namespace

AudioProcessor::AudioProcessor(std::uint32_t target_rate)
    : target_rate_(target_rate),
      buffer_(kProcessorBufferSize, 0),
      output_(kProcessorBufferSize, 0) {}

std::expected<void, FingerprintError> AudioProcessor::reset(std::uint32_t sample_rate,
                                                            std::uint16_t channels) {
    if (channels == 0) return std::unexpected(FingerprintError::invalid_channel_count(channels));
    // The resampler keeps rate x 256 in a signed 32-bit value, so faster streams are
    // refused here rather than resampled into garbage.
    if (sample_rate <= 1000 || sample_rate > kMaxResampleInputRate) {
        return std::unexpected(FingerprintError::invalid_sample_rate(sample_rate));
    }
    std::optional<Resampler> resampler;
    if (sample_rate != target_rate_) {
        resampler.emplace(target_rate_, sample_rate, kResampleFilterSize, kResamplePhaseShift,
                          false, kResampleCutoff);
    }
    channels_ = channels;
    carry_.clear();
    carry_.reserve(channels);
    offset_ = 0;
    resampler_ = std::move(resampler);
    return {};
}

void AudioProcessor::consume(std::span<const std::int16_t> samples, MonoSink& sink) {
    if (channels_ == 0) return;
    const std::size_t n = channels_;
    if (!carry_.empty()) {
        const std::size_t take = std::min(n - carry_.size(), samples.size());
        carry_.insert(carry_.end(), samples.begin(), samples.begin() + take);
        samples = samples.subspan(take);
        if (carry_.size() < n) return;
        load(carry_.data(), 1, sink);
        carry_.clear();
    }
    const std::size_t frames = samples.size() / n;
    load(samples.data(), frames, sink);
    carry_.insert(carry_.end(), samples.begin() + frames * n, samples.end());
}

void AudioProcessor::load(const std::int16_t* frames, std::size_t count, MonoSink& sink) {
    const std::size_t n = channels_;
    while (count > 0) {
        const std::size_t take = std::min(count, kProcessorBufferSize - offset_);
        std::int16_t* out = buffer_.data() + offset_;
        if (n == 1) {
            std::memcpy(out, frames, take * sizeof(std::int16_t));
        } else if (n == 2) {
            downmix_stereo(frames, take, out);
        } else {
            for (std::size_t f = 0; f < take; ++f) {
                std::int32_t sum = 0;
                for (std::size_t c = 0; c < n; ++c) sum += frames[f * n + c];
                out[f] = static_cast<std::int16_t>(sum / static_cast<std::int32_t>(n));
            }
        }
        frames += take * n;
        count -= take;
        offset_ += take;
        if (offset_ == kProcessorBufferSize) hand_on(sink);
    }
}

void AudioProcessor::hand_on(MonoSink& sink) {
    if (!resampler_) {
        sink.consume_mono(std::span<const std::int16_t>(buffer_.data(), offset_));
        offset_ = 0;
        return;
    }
    const ResampleResult r = resampler_->resample(
        std::span<const std::int16_t>(buffer_.data(), offset_), output_, kProcessorBufferSize);
    if (r.written > 0) sink.consume_mono(std::span<const std::int16_t>(output_.data(), r.written));
    const std::size_t consumed = std::min(r.consumed, offset_);
    const std::size_t left = offset_ - consumed;
    if (left > 0 && consumed > 0) {
        std::memmove(buffer_.data(), buffer_.data() + consumed, left * sizeof(std::int16_t));
    }
    offset_ = left;
}

void AudioProcessor::flush(MonoSink& sink) {
    if (offset_ == 0) return;
    hand_on(sink);
}

}  // namespace vz::printwell
