#include "printwell/fingerprint/compressor.h"

#include "printwell/codec/base64.h"

namespace vz::printwell {

namespace {

constexpr std::uint8_t kMaxNormalCode = 7;

// Appends the gap codes of x: one normal code per set bit (7 plus an exception code
// for gaps above 6), then a 0.
void split_bit_gaps(std::uint32_t x, std::vector<std::uint8_t>& normal,
                    std::vector<std::uint8_t>& exceptional) {
    int last = 0;
    int bit = 1;
    while (x != 0) {
        if (x & 1u) {
            const int gap = bit - last;
            if (gap >= kMaxNormalCode) {
                normal.push_back(kMaxNormalCode);
                exceptional.push_back(static_cast<std::uint8_t>(gap - kMaxNormalCode));
            } else {
                normal.push_back(static_cast<std::uint8_t>(gap));
            }
            last = bit;
        }
        x >>= 1;
        ++bit;
    }
    normal.push_back(0);
}

// Packs codes of `bits` bits each, least significant bit first, into out.
void pack(const std::vector<std::uint8_t>& codes, unsigned bits, std::uint8_t* out) {
    std::uint32_t acc = 0;
    unsigned filled = 0;
    for (std::uint8_t code : codes) {
        acc |= std::uint32_t{code} << filled;
        filled += bits;
        while (filled >= 8) {
            *out++ = static_cast<std::uint8_t>(acc & 0xff);
            acc >>= 8;
            filled -= 8;
        }
    }
    if (filled > 0) *out = static_cast<std::uint8_t>(acc & 0xff);
}

}  // namespace

std::vector<std::uint8_t> compress_fingerprint(std::span<const std::uint32_t> values,
                                               std::uint8_t algorithm) {
    std::vector<std::uint8_t> normal;
    std::vector<std::uint8_t> exceptional;
    normal.reserve(values.size() * 8);
    exceptional.reserve(values.size() * 2);
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        split_bit_gaps(i == 0 ? values[i] : values[i] ^ previous, normal, exceptional);
        previous = values[i];
    }
    const std::size_t normal_bytes = (normal.size() * 3 + 7) / 8;
    const std::size_t exception_bytes = (exceptional.size() * 5 + 7) / 8;
    std::vector<std::uint8_t> out(4 + normal_bytes + exception_bytes, 0);
    const auto count = static_cast<std::uint32_t>(values.size());
    out[0] = algorithm;
    out[1] = static_cast<std::uint8_t>((count >> 16) & 0xff);
    out[2] = static_cast<std::uint8_t>((count >> 8) & 0xff);
    out[3] = static_cast<std::uint8_t>(count & 0xff);
    pack(normal, 3, out.data() + 4);
    pack(exceptional, 5, out.data() + 4 + normal_bytes);
    return out;
}

std::string encode_fingerprint(std::span<const std::uint32_t> values, std::uint8_t algorithm) {
    const std::vector<std::uint8_t> bytes = compress_fingerprint(values, algorithm);
    return encode_base64_url(bytes);
}

}  // namespace vz::printwell
