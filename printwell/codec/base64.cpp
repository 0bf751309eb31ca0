#include "printwell/codec/base64.h"

namespace vz::printwell {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
}

std::string encode_base64_url(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out.push_back(kAlphabet[(group >> 18) & 63]);
        out.push_back(kAlphabet[(group >> 12) & 63]);
        out.push_back(kAlphabet[(group >> 6) & 63]);
        out.push_back(kAlphabet[group & 63]);
    }
    const std::size_t left = bytes.size() - i;
    if (left == 1) {
        const std::uint8_t b = bytes[i];
        out.push_back(kAlphabet[b >> 2]);
        out.push_back(kAlphabet[(b & 3) << 4]);
    } else if (left == 2) {
        const std::uint8_t b0 = bytes[i];
        const std::uint8_t b1 = bytes[i + 1];
        out.push_back(kAlphabet[b0 >> 2]);
        out.push_back(kAlphabet[((b0 & 3) << 4) | (b1 >> 4)]);
        out.push_back(kAlphabet[(b1 & 15) << 2]);
    }
    return out;
}

}  // namespace vz::printwell
