#include "printwell/fft/fft_stage.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace vz::printwell {

FftStage::FftStage(std::size_t frame_size, std::size_t overlap)
    : frame_size_(frame_size),
      hop_(frame_size - overlap),
      window_(make_window(frame_size)),
      ring_(std::bit_ceil(4 * frame_size), 0),
      mask_(ring_.size() - 1),
      fft_(frame_size),
      power_(frame_size / 2 + 1, 0.0f) {
    if (overlap >= frame_size)
        throw std::logic_error("FftStage: overlap must be below the frame size");
}

void FftStage::reset() {
    write_ = 0;
    read_ = 0;
    buffered_ = 0;
    frames_ = 0;
}

std::span<const float> FftStage::power_spectrum() {
    std::span<float> frame = fft_.frame();
    if (frame.size() != frame_size_ || power_.size() != frame_size_ / 2 + 1) {
        throw std::logic_error("FftStage: frame or power buffer of the wrong length");
    }
    // A frame that runs past the end of the ring is read in two pieces.
    const std::size_t first = std::min(frame_size_, ring_.size() - read_);
    const std::int16_t* a = ring_.data() + read_;
    for (std::size_t i = 0; i < first; ++i) frame[i] = static_cast<float>(a[i]) * window_[i];
    const std::int16_t* b = ring_.data();
    for (std::size_t i = first; i < frame_size_; ++i) {
        frame[i] = static_cast<float>(b[i - first]) * window_[i];
    }
    fft_.real_fft_power_pairs(power_);
    return power_;
}

void FftStage::consume_samples(std::span<const std::int16_t> samples, const ChromaExtractor& chroma,
                               ChromaFilter& filter, FingerprintCalculator& calculator) {
    const std::size_t capacity = ring_.size();
    while (!samples.empty()) {
        const std::size_t want = frame_size_ > buffered_ ? frame_size_ - buffered_ : 1;
        const std::size_t n =
            std::min({want, samples.size(), capacity - buffered_, capacity - write_});
        std::copy_n(samples.data(), n, ring_.data() + write_);
        samples = samples.subspan(n);
        write_ = (write_ + n) & mask_;
        buffered_ += n;
        while (buffered_ >= frame_size_) {
            power_spectrum();
            ChromaRow row = chroma.extract_chroma(power_);
            ChromaRow filtered;
            if (filter.push(row, filtered)) {
                normalize_chroma(filtered);
                calculator.consume_row(filtered);
            }
            read_ = (read_ + hop_) & mask_;
            buffered_ -= hop_;
            ++frames_;
        }
    }
}

}  // namespace vz::printwell
