#pragma once
// Framing: a ring of mono samples cut into overlapping frames; each frame is windowed,
// turned into its power spectrum and passed through chroma, the chroma filter and the
// calculator.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "printwell/chroma/extractor.h"
#include "printwell/fft/real_power_fft.h"
#include "printwell/fingerprint/calculator.h"

namespace vz::printwell {

class FftStage {
  public:
    // overlap < frame_size; frame_size a multiple of 4.
    FftStage(std::size_t frame_size, std::size_t overlap);

    void reset();

    // Runs every frame the samples complete.
    void consume_samples(std::span<const std::int16_t> samples, const ChromaExtractor& chroma,
                         ChromaFilter& filter, FingerprintCalculator& calculator);

    // The power spectrum of the frame at the read position (frame_size samples must be
    // buffered); exposed for tests.
    std::span<const float> power_spectrum();

    std::size_t frame_size() const { return frame_size_; }
    std::size_t hop() const { return hop_; }
    std::size_t capacity() const { return ring_.size(); }
    std::size_t buffered() const { return buffered_; }
    // Frames run since the last reset.
    std::uint64_t frames() const { return frames_; }

  private:
    std::size_t frame_size_;
    std::size_t hop_;
    std::vector<float> window_;
    std::vector<std::int16_t> ring_;
    std::size_t mask_;
    RealPowerFft fft_;
    std::vector<float> power_;
    std::size_t write_ = 0;
    std::size_t read_ = 0;
    std::size_t buffered_ = 0;
    std::uint64_t frames_ = 0;
};

}  // namespace vz::printwell
