#include "vz-core/follow.h"

namespace vz::core {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Key32 follow_proof(const Key32& follow, const Key32& one, const Key32& two, const Key32& three,
                   const Key32& four) {
    return Blake3::keyed(follow)
        .update(kFollowProofLabel)
        .update(one)
        .update(two)
        .update(three)
        .update(four)
        .finalize();
}

bool follow_proof_matches(const Key32& follow, const Key32& one, const Key32& two,
                          const Key32& three, const Key32& four, std::string_view text) {
    auto shown = key32_from_hex(text);
    if (!shown) return false;
    Key32 expected = follow_proof(follow, one, two, three, four);
    return bytes_equal_constant_time(expected, *shown);
}

std::string key32_to_hex(const Key32& key) {
    return to_hex(key);
}

std::optional<Key32> key32_from_hex(std::string_view text) {
    if (text.size() != 64) return std::nullopt;
    Key32 key;
    for (std::size_t i = 0; i < key.size(); ++i) {
        int hi = hex_value(text[2 * i]);
        int lo = hex_value(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        key[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return key;
}

}  // namespace vz::core
