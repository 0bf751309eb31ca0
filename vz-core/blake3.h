#pragma once
// BLAKE3 hashing over the official C implementation: plain, keyed and
// derive-key modes, hex output, and the constant-time byte comparison used
// wherever a secret or a digest is checked.

#include <blake3.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vz::core {

inline constexpr std::size_t kBlake3Len = BLAKE3_OUT_LEN;
using Blake3Hash = std::array<std::uint8_t, kBlake3Len>;
// A 32-byte key: a BLAKE3 key, a peer key, a Follow value.
using Key32 = std::array<std::uint8_t, 32>;

// Views a text as its bytes.
inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// An incremental hasher, for input that arrives in pieces.
class Blake3 {
  public:
    Blake3();  // the plain hash
    static Blake3 keyed(const Key32& key);
    static Blake3 derive_key(std::string_view context);

    Blake3& update(std::span<const std::uint8_t> bytes);
    Blake3& update(std::string_view bytes) { return update(as_bytes(bytes)); }
    Blake3Hash finalize() const;

  private:
    blake3_hasher hasher_;
};

// The standard 32-byte BLAKE3 hash.
Blake3Hash hash_blake3(std::span<const std::uint8_t> bytes);
inline Blake3Hash hash_blake3(std::string_view bytes) {
    return hash_blake3(as_bytes(bytes));
}

// BLAKE3 in keyed mode.
Blake3Hash hash_blake3_keyed(const Key32& key, std::span<const std::uint8_t> bytes);

// BLAKE3 in key-derivation mode: a 32-byte key from a fixed context text and key material.
Blake3Hash hash_blake3_derive_key(std::string_view context,
                                  std::span<const std::uint8_t> key_material);

// Whether the BLAKE3 hash of the bytes equals `expected`; all 32 bytes are
// compared, without an early exit, so a presented secret leaks nothing by timing.
bool blake3_matches(const Blake3Hash& expected, std::span<const std::uint8_t> bytes);

// Compares two byte strings in time that depends only on their lengths.
bool bytes_equal_constant_time(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// Lower-case hexadecimal, two digits per byte, most significant digit first.
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace vz::core
