#include "printwell/audio/silence_remover.h"

namespace vz::printwell {

namespace {
// |x| as an unsigned 16-bit number, so -32768 counts 32768.
inline std::int64_t magnitude(std::int16_t x) {
    return x < 0 ? -static_cast<std::int64_t>(x) : x;
}
}  // namespace

void SilenceRemover::reset() {
    window_.fill(0);
    position_ = 0;
    count_ = 0;
    sum_ = 0;
    passed_ = false;
}

std::span<const std::int16_t> SilenceRemover::consume(std::span<const std::int16_t> chunk) {
    if (passed_) return chunk;
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        const std::int16_t x = chunk[i];
        if (count_ == kWindow) sum_ -= magnitude(window_[position_]);
        window_[position_] = x;
        sum_ += magnitude(x);
        position_ = (position_ + 1) % kWindow;
        if (count_ < kWindow) ++count_;
        if (sum_ / static_cast<std::int64_t>(count_) > threshold_) {
            passed_ = true;
            return chunk.subspan(i);
        }
    }
    return {};
}

}  // namespace vz::printwell
