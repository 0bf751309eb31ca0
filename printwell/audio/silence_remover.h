#pragma once
// Drops the silence at the start of a stream: samples are dropped until the average
// absolute value of the last 55 samples exceeds the threshold; from then on every
// sample passes, until the next reset.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vz::printwell {

class SilenceRemover {
  public:
    static constexpr std::size_t kWindow = 55;

    explicit SilenceRemover(std::int16_t threshold) : threshold_(threshold) {}

    void reset();

    // The part of chunk that passes: empty, a tail of it, or all of it.
    std::span<const std::int16_t> consume(std::span<const std::int16_t> chunk);

    bool passed() const { return passed_; }

  private:
    std::array<std::int16_t, kWindow> window_{};
    std::size_t position_ = 0;
    std::size_t count_ = 0;
    std::int64_t sum_ = 0;
    std::int16_t threshold_;
    bool passed_ = false;
};

}  // namespace vz::printwell
