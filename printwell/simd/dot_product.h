#pragma once
// Integer kernels of the audio front end: the resampler's 16-bit dot products and
// the two-channel downmix.

#include <cstddef>
#include <cstdint>
#include <span>

namespace vz::printwell {

inline constexpr char kDotProductLengthMismatch[] = "dot_product_i16: length mismatch";

// Sum of a[i] * b[i] in 32-bit two's-complement arithmetic with wrap-around, so the
// order of summing never changes the result. Unequal lengths are a programming error
// (std::logic_error).
std::int32_t dot_product_i16(std::span<const std::int16_t> a, std::span<const std::int16_t> b);

// The same for raw pointers of n values each; the caller guarantees the lengths.
std::int32_t dot_product_i16(const std::int16_t* a, const std::int16_t* b, std::size_t n);

// Four dot products of n taps: out[j] = dot(src[j], rows[j]). Gives exactly what four
// separate calls give.
void dot_product_i16_x4(const std::int16_t* const src[4], const std::int16_t* const rows[4],
                        std::size_t n, std::int32_t out[4]);

// frames interleaved stereo frames into frames mono samples: (left + right) / 2 in 32
// bits, truncated toward zero.
void downmix_stereo(const std::int16_t* in, std::size_t frames, std::int16_t* out);

}  // namespace vz::printwell
