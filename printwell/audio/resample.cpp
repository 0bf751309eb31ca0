#include "printwell/audio/resample.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <stdexcept>

#include "printwell/simd/dot_product.h"

namespace vz::printwell {

namespace {

// Modified Bessel function of order 0, by its series, until the sum stops changing.
double bessel_i0(double z) {
    double t = 1.0;
    double sum = 1.0;
    const double v = z * z / 4.0;
    for (int k = 1;; ++k) {
        t = t * (v / (static_cast<double>(k) * k));
        const double next = sum + t;
        if (next == sum) return sum;
        sum = next;
    }
}

constexpr double kKaiserBeta = 9.0;

struct BankKey {
    std::uint32_t output_rate;
    std::uint32_t input_rate;
    std::uint32_t filter_size;
    std::uint32_t phase_shift;
    std::uint64_t cutoff_bits;
    friend bool operator==(const BankKey&, const BankKey&) = default;
};

struct BankCache {
    std::mutex mutex;
    std::vector<std::pair<BankKey, std::shared_ptr<const FilterBank>>> banks;

    std::shared_ptr<const FilterBank> find(const BankKey& key) {
        for (auto& [k, bank] : banks) {
            if (k == key) return bank;
        }
        return nullptr;
    }
};

BankCache& bank_cache() {
    static BankCache cache;
    return cache;
}

std::shared_ptr<const FilterBank> cached_bank(const BankKey& key, std::size_t taps,
                                              std::size_t phases, double factor) {
    auto& cache = bank_cache();
    {
        std::lock_guard lock(cache.mutex);
        if (auto bank = cache.find(key)) return bank;
    }
    // Built outside the lock; a bank stored meanwhile for the same key wins.
    auto built = build_filter_bank(taps, phases, factor);
    std::lock_guard lock(cache.mutex);
    if (auto bank = cache.find(key)) return bank;
    if (cache.banks.size() < kFilterBankCacheLimit) cache.banks.emplace_back(key, built);
    return built;
}

inline std::int16_t clip_output(std::int32_t value) {
    const std::int64_t rounded = static_cast<std::int64_t>(value) + 16384;
    const std::int64_t out = rounded >> 15;
    if (out > 32767 || out < -32768) return rounded < 0 ? -32768 : 32767;
    return static_cast<std::int16_t>(out);
}

}  // namespace

std::shared_ptr<const FilterBank> build_filter_bank(std::size_t taps, std::size_t phases,
                                                    double factor) {
    auto bank = std::make_shared<FilterBank>();
    bank->taps = taps;
    bank->phases = phases;
    bank->coefficients.resize(taps * phases);
    const auto centre = static_cast<std::int64_t>((taps - 1) / 2);
    std::vector<double> values(taps);
    for (std::size_t p = 0; p < phases; ++p) {
        double norm = 0.0;
        for (std::size_t i = 0; i < taps; ++i) {
            const double x = (static_cast<double>(static_cast<std::int64_t>(i) - centre) -
                              static_cast<double>(p) / static_cast<double>(phases)) *
                             std::numbers::pi * factor;
            const double y = x == 0.0 ? 1.0 : std::sin(x) / x;
            const double w = 2.0 * x / (static_cast<double>(taps) * factor * std::numbers::pi);
            const double value = y * bessel_i0(kKaiserBeta * std::sqrt(std::max(1.0 - w * w, 0.0)));
            values[i] = value;
            norm += value;
        }
        for (std::size_t i = 0; i < taps; ++i) {
            const double scaled = std::round((values[i] * 32768.0) / norm);
            bank->coefficients[p * taps + i] =
                static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
        }
    }
    return bank;
}

std::size_t filter_bank_cache_size() {
    auto& cache = bank_cache();
    std::lock_guard lock(cache.mutex);
    return cache.banks.size();
}

Resampler::Resampler(std::uint32_t output_rate, std::uint32_t input_rate, int filter_size,
                     int phase_shift, bool /*linear*/, double cutoff) {
    if (output_rate == 0 || input_rate == 0 || input_rate > kMaxResampleInputRate ||
        output_rate > kMaxResampleInputRate || phase_shift != 8 || filter_size <= 0) {
        throw std::logic_error("Resampler: rates or filter out of range");
    }
    const double factor = std::min((static_cast<double>(output_rate) * cutoff) / input_rate, 1.0);
    const std::size_t phases = std::size_t{1} << phase_shift;
    filter_length_ = static_cast<std::size_t>(
        std::max(static_cast<long>(std::ceil(static_cast<double>(filter_size) / factor)), 1L));
    const BankKey key{output_rate, input_rate, static_cast<std::uint32_t>(filter_size),
                      static_cast<std::uint32_t>(phase_shift),
                      std::bit_cast<std::uint64_t>(cutoff)};
    bank_ = cached_bank(key, filter_length_, phases, factor);
    phase_shift_ = static_cast<std::uint32_t>(phase_shift);
    phase_mask_ = static_cast<std::uint32_t>(phases - 1);
    dst_incr_ = static_cast<std::int32_t>(input_rate * phases);
    src_incr_ = static_cast<std::int32_t>(output_rate);
    index_ =
        -static_cast<std::int32_t>((filter_length_ - 1) / 2) * static_cast<std::int32_t>(phases);
    frac_ = 0;
}

ResampleResult Resampler::resample(std::span<const std::int16_t> src, std::span<std::int16_t> dst,
                                   std::size_t max_outputs) {
    const std::size_t limit = std::min(max_outputs, dst.size());
    const auto n = static_cast<std::int64_t>(filter_length_);
    const auto size = static_cast<std::int64_t>(src.size());
    const std::int32_t step = dst_incr_ / src_incr_;
    const std::int32_t frac_step = dst_incr_ % src_incr_;
    // With no fractional step and whole-sample integer steps the phase never changes.
    const bool fixed_phase = frac_step == 0 && (step & static_cast<std::int32_t>(phase_mask_)) == 0;
    const FilterBank& bank = *bank_;
    std::int32_t index = index_;
    std::int32_t frac = frac_;
    std::size_t k = 0;

    auto advance = [&](std::int32_t& idx, std::int32_t& fr) {
        fr += frac_step;
        idx += step;
        if (fr >= src_incr_) {
            fr -= src_incr_;
            idx += 1;
        }
    };

    while (k < limit) {
        const std::int64_t start = index >> phase_shift_;
        const std::uint32_t phase = static_cast<std::uint32_t>(index) & phase_mask_;
        if (start < 0) {
            // Before the block's start: positions mirrored about its first sample.
            if (size == 0) break;
            const std::int16_t* row = bank.row(phase);
            std::uint32_t value = 0;
            for (std::int64_t t = 0; t < n; ++t) {
                const std::int16_t s = src[static_cast<std::size_t>(std::llabs(start + t) % size)];
                value += static_cast<std::uint32_t>(std::int32_t{s} * row[t]);
            }
            dst[k++] = clip_output(static_cast<std::int32_t>(value));
            advance(index, frac);
            continue;
        }
        if (start + n > size) break;
        if (k + 4 <= limit) {
            // Four outputs at once when all four windows lie inside the block.
            std::int32_t idx[4] = {index, 0, 0, 0};
            std::int32_t fr[4] = {frac, 0, 0, 0};
            for (int j = 1; j < 4; ++j) {
                idx[j] = idx[j - 1];
                fr[j] = fr[j - 1];
                advance(idx[j], fr[j]);
            }
            if ((idx[3] >> phase_shift_) + n <= size) {
                const std::int16_t* srcs[4];
                const std::int16_t* rows[4];
                for (int j = 0; j < 4; ++j) {
                    srcs[j] = src.data() + (idx[j] >> phase_shift_);
                    rows[j] = fixed_phase
                                  ? bank.row(phase)
                                  : bank.row(static_cast<std::uint32_t>(idx[j]) & phase_mask_);
                }
                std::int32_t values[4];
                dot_product_i16_x4(srcs, rows, filter_length_, values);
                for (int j = 0; j < 4; ++j) dst[k++] = clip_output(values[j]);
                index = idx[3];
                frac = fr[3];
                advance(index, frac);
                continue;
            }
        }
        const std::int32_t value =
            dot_product_i16(src.data() + start, bank.row(phase), filter_length_);
        dst[k++] = clip_output(value);
        advance(index, frac);
    }

    ResampleResult result;
    result.written = k;
    result.consumed = static_cast<std::size_t>(std::max(index, 0) >> phase_shift_);
    if (index >= 0) index &= static_cast<std::int32_t>(phase_mask_);
    index_ = index;
    frac_ = frac;
    return result;
}

}  // namespace vz::printwell
