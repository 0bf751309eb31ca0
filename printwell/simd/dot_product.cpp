#include "printwell/simd/dot_product.h"

#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#define VZ_PRINTWELL_AVX2 1
#endif

namespace vz::printwell {

namespace {

// Wrap-around multiply-add without signed overflow.
inline std::uint32_t mac(std::uint32_t acc, std::int16_t a, std::int16_t b) {
    return acc + static_cast<std::uint32_t>(static_cast<std::int32_t>(a) * b);
}

#if defined(__SSE2__)
inline __m128i load(const std::int16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Horizontal sum of four 32-bit lanes (wrap-around).
inline std::uint32_t hsum(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
}
#endif

}  // namespace

std::int32_t dot_product_i16(const std::int16_t* a, const std::int16_t* b, std::size_t n) {
    std::size_t i = 0;
    std::uint32_t total = 0;
#if defined(__SSE2__)
    // _mm_madd_epi16 multiplies 16-bit pairs and adds neighbours into 32-bit lanes;
    // its one overflow (-32768 * -32768 twice) wraps exactly as the scalar sum does.
    __m128i acc0 = _mm_setzero_si128();
    __m128i acc1 = _mm_setzero_si128();
    for (; i + 32 <= n; i += 32) {
        acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(load(a + i), load(b + i)));
        acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(load(a + i + 8), load(b + i + 8)));
        acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(load(a + i + 16), load(b + i + 16)));
        acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(load(a + i + 24), load(b + i + 24)));
    }
    if (i + 16 <= n) {
        acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(load(a + i), load(b + i)));
        acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(load(a + i + 8), load(b + i + 8)));
        i += 16;
    }
    if (i + 8 <= n) {
        acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(load(a + i), load(b + i)));
        i += 8;
    }
    total = hsum(_mm_add_epi32(acc0, acc1));
#endif
    for (; i < n; ++i) total = mac(total, a[i], b[i]);
    return static_cast<std::int32_t>(total);
}

std::int32_t dot_product_i16(std::span<const std::int16_t> a, std::span<const std::int16_t> b) {
    if (a.size() != b.size()) throw std::logic_error(kDotProductLengthMismatch);
    return dot_product_i16(a.data(), b.data(), a.size());
}

namespace {

void dot_product_i16_x4_base(const std::int16_t* const src[4], const std::int16_t* const rows[4],
                             std::size_t n, std::int32_t out[4]) {
    std::size_t i = 0;
    std::uint32_t total[4] = {0, 0, 0, 0};
#if defined(__SSE2__)
    __m128i acc[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                      _mm_setzero_si128()};
    for (; i + 8 <= n; i += 8) {
        for (int j = 0; j < 4; ++j) {
            acc[j] = _mm_add_epi32(acc[j], _mm_madd_epi16(load(src[j] + i), load(rows[j] + i)));
        }
    }
    for (int j = 0; j < 4; ++j) total[j] = hsum(acc[j]);
#endif
    for (; i < n; ++i) {
        for (int j = 0; j < 4; ++j) total[j] = mac(total[j], src[j][i], rows[j][i]);
    }
    for (int j = 0; j < 4; ++j) out[j] = static_cast<std::int32_t>(total[j]);
}

#if defined(VZ_PRINTWELL_AVX2)
// Sixteen taps per step in 256-bit registers, on processors that have them; the sums
// wrap exactly as the narrower paths do.
__attribute__((target("avx2"))) void dot_product_i16_x4_avx2(const std::int16_t* const src[4],
                                                             const std::int16_t* const rows[4],
                                                             std::size_t n, std::int32_t out[4]) {
    std::size_t i = 0;
    __m256i acc[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                      _mm256_setzero_si256()};
    for (; i + 16 <= n; i += 16) {
        for (int j = 0; j < 4; ++j) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src[j] + i));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[j] + i));
            acc[j] = _mm256_add_epi32(acc[j], _mm256_madd_epi16(a, b));
        }
    }
    std::uint32_t total[4];
    for (int j = 0; j < 4; ++j) {
        __m128i v =
            _mm_add_epi32(_mm256_castsi256_si128(acc[j]), _mm256_extracti128_si256(acc[j], 1));
        if (i + 8 <= n) {
            v = _mm_add_epi32(v, _mm_madd_epi16(load(src[j] + i), load(rows[j] + i)));
        }
        total[j] = hsum(v);
    }
    if (i + 8 <= n) i += 8;
    for (; i < n; ++i) {
        for (int j = 0; j < 4; ++j) total[j] = mac(total[j], src[j][i], rows[j][i]);
    }
    for (int j = 0; j < 4; ++j) out[j] = static_cast<std::int32_t>(total[j]);
}

bool has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

}  // namespace

void dot_product_i16_x4(const std::int16_t* const src[4], const std::int16_t* const rows[4],
                        std::size_t n, std::int32_t out[4]) {
#if defined(VZ_PRINTWELL_AVX2)
    if (has_avx2()) {
        dot_product_i16_x4_avx2(src, rows, n, out);
        return;
    }
#endif
    dot_product_i16_x4_base(src, rows, n, out);
}

void downmix_stereo(const std::int16_t* in, std::size_t frames, std::int16_t* out) {
    std::size_t f = 0;
#if defined(__SSE2__)
    const __m128i ones = _mm_set1_epi16(1);
    for (; f + 8 <= frames; f += 8) {
        // Four frames per register: left + right of each in one 32-bit lane.
        __m128i lo = _mm_madd_epi16(load(in + 2 * f), ones);
        __m128i hi = _mm_madd_epi16(load(in + 2 * f + 8), ones);
        // Halve toward zero: add 1 to negative sums before the arithmetic shift.
        lo = _mm_srai_epi32(_mm_add_epi32(lo, _mm_srli_epi32(lo, 31)), 1);
        hi = _mm_srai_epi32(_mm_add_epi32(hi, _mm_srli_epi32(hi, 31)), 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + f), _mm_packs_epi32(lo, hi));
    }
#endif
    for (; f < frames; ++f) {
        const std::int32_t sum = std::int32_t{in[2 * f]} + std::int32_t{in[2 * f + 1]};
        out[f] = static_cast<std::int16_t>(sum / 2);
    }
}

}  // namespace vz::printwell
