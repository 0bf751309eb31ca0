#include "vz-core/blake3.h"

namespace vz::core {

Blake3::Blake3() {
    blake3_hasher_init(&hasher_);
}

Blake3 Blake3::keyed(const Key32& key) {
    Blake3 h;
    blake3_hasher_init_keyed(&h.hasher_, key.data());
    return h;
}

Blake3 Blake3::derive_key(std::string_view context) {
    Blake3 h;
    blake3_hasher_init_derive_key_raw(&h.hasher_, context.data(), context.size());
    return h;
}

Blake3& Blake3::update(std::span<const std::uint8_t> bytes) {
    blake3_hasher_update(&hasher_, bytes.data(), bytes.size());
    return *this;
}

Blake3Hash Blake3::finalize() const {
    Blake3Hash out;
    blake3_hasher_finalize(&hasher_, out.data(), out.size());
    return out;
}

Blake3Hash hash_blake3(std::span<const std::uint8_t> bytes) {
    return Blake3().update(bytes).finalize();
}

Blake3Hash hash_blake3_keyed(const Key32& key, std::span<const std::uint8_t> bytes) {
    return Blake3::keyed(key).update(bytes).finalize();
}

Blake3Hash hash_blake3_derive_key(std::string_view context,
                                  std::span<const std::uint8_t> key_material) {
    return Blake3::derive_key(context).update(key_material).finalize();
}

bool bytes_equal_constant_time(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size()) return false;
    unsigned diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned>(a[i] ^ b[i]);
        // Keeps the compiler from turning the loop into one with an early exit.
        __asm__ volatile("" : "+r"(diff));
    }
    return diff == 0;
}

bool blake3_matches(const Blake3Hash& expected, std::span<const std::uint8_t> bytes) {
    Blake3Hash actual = hash_blake3(bytes);
    return bytes_equal_constant_time(expected, actual);
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(bytes.size() * 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0xF];
    }
    return out;
}

}  // namespace vz::core
