#pragma once
// Polyphase windowed-sinc resampler with 16-bit coefficients (Kaiser window, beta 9,
// 256 phases, no interpolation between phases), and the process-wide cache of its
// filter banks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vz::printwell {

// phases rows of taps coefficients, row p the filter for the fractional position
// p / phases; immutable once built.
struct FilterBank {
    std::size_t taps = 0;
    std::size_t phases = 0;
    std::vector<std::int16_t> coefficients;  // row-major

    const std::int16_t* row(std::size_t phase) const { return coefficients.data() + phase * taps; }
};

// Builds a bank of taps coefficients per phase for the cut-off factor (<= 1).
std::shared_ptr<const FilterBank> build_filter_bank(std::size_t taps, std::size_t phases,
                                                    double factor);

// The process-wide cache: at most this many banks, never removed.
inline constexpr std::size_t kFilterBankCacheLimit = 16;
// How many banks the cache holds now.
std::size_t filter_bank_cache_size();

// Input rates from this one up cannot be resampled: rate x 256 must fit 31 bits.
inline constexpr std::uint32_t kMaxResampleInputRate = 8'388'607;

struct ResampleResult {
    std::size_t written = 0;
    std::size_t consumed = 0;
};

class Resampler {
  public:
    // linear is accepted and has no effect. Rates must be > 0 and the input rate at
    // most kMaxResampleInputRate.
    Resampler(std::uint32_t output_rate, std::uint32_t input_rate, int filter_size, int phase_shift,
              bool linear, double cutoff);

    // Writes at most min(max_outputs, dst.size()) outputs from the block src and says
    // how many it wrote and how many source samples it is done with; the next block
    // starts at the first unconsumed sample.
    ResampleResult resample(std::span<const std::int16_t> src, std::span<std::int16_t> dst,
                            std::size_t max_outputs);

    std::size_t filter_length() const { return filter_length_; }
    std::int32_t index() const { return index_; }
    std::int32_t frac() const { return frac_; }
    std::int32_t dst_increment() const { return dst_incr_; }
    std::int32_t src_increment() const { return src_incr_; }
    const FilterBank& bank() const { return *bank_; }

  private:
    std::shared_ptr<const FilterBank> bank_;
    std::size_t filter_length_ = 0;
    std::int32_t dst_incr_ = 0;
    std::int32_t index_ = 0;
    std::int32_t frac_ = 0;
    std::int32_t src_incr_ = 0;
    std::uint32_t phase_shift_ = 8;
    std::uint32_t phase_mask_ = 255;
};

}  // namespace vz::printwell
