#pragma once
// The follow proof, and the text form of 32-byte keys.
//
// A computer restored from a backup proves to a personal device that it holds
// that library's backup: it shows a keyed BLAKE3 hash with the device's Follow
// value (32 random bytes the library made for the device) as the key. The device
// computes the same hash with its own copy and compares.

#include <optional>
#include <string>
#include <string_view>

#include "vz-core/blake3.h"

namespace vz::core {

// The label hashed in front of the four values of a follow proof. The restored
// computer and the device compute the proof independently, so every installation
// must hash these same 12 bytes: NEVER change it, or released devices stop
// accepting proofs.
inline constexpr std::string_view kFollowProofLabel = "vinzel-fp-v1";
static_assert(kFollowProofLabel.size() == 12);

// BLAKE3 keyed with `follow` over the label, then one, two, three and four.
Key32 follow_proof(const Key32& follow, const Key32& one, const Key32& two, const Key32& three,
                   const Key32& four);

// True only when `text` is exactly 64 hexadecimal digits (either case) whose bytes
// equal follow_proof of the same inputs; compared in constant time.
bool follow_proof_matches(const Key32& follow, const Key32& one, const Key32& two,
                          const Key32& three, const Key32& four, std::string_view text);

// The 64-digit key text in small letters.
std::string key32_to_hex(const Key32& key);

// The 32 bytes of a key text: exactly 64 ASCII hexadecimal digits, either case.
std::optional<Key32> key32_from_hex(std::string_view text);

}  // namespace vz::core
