#pragma once
// PINs: Argon2id hashes in PHC string form (m=19456, t=2, p=1, 16-byte salt,
// 32-byte hash), each person's PIN epoch (raised by every set and delete,
// never lowered) and the wrong tries of a person on a device, all in the
// secrets database.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vz-store/secrets.h"

namespace vz::store {

inline constexpr std::uint32_t kPinMemoryKib = 19'456;
inline constexpr std::uint32_t kPinPasses = 2;
inline constexpr std::uint32_t kPinLanes = 1;
inline constexpr std::size_t kPinSaltBytes = 16;
inline constexpr std::size_t kPinHashBytes = 32;
inline constexpr std::size_t kMaxPinHashText = 128;

inline constexpr std::string_view kNoSaltBytes = "no random bytes for a salt: {}";
inline constexpr std::string_view kPinNotHashed = "a PIN could not be hashed";
inline constexpr std::string_view kNotAPinHash = "that is not a PIN hash";

struct PinTries {
    std::uint32_t tries = 0;
    std::optional<std::int64_t> wait_until;
};

// Hashes the PIN's bytes under a fresh salt; the 97-character PHC string.
StoreResult<std::string> hash_pin(std::string_view pin);
// Exactly the strings hash_pin makes: argon2id, v=19, m/t/p as above, a
// 16-byte salt and a 32-byte hash, at most 128 bytes in all.
bool is_pin_hash(std::string_view text);
// True only when the text is a PIN hash and the PIN matches it.
bool verify_pin(std::string_view pin, std::string_view phc);

StoreResult<std::int64_t> set_pin_hash(AccessSecrets& s, std::int64_t user_id,
                                       std::string_view phc);
StoreResult<void> delete_pin(AccessSecrets& s, std::int64_t user_id);
StoreResult<std::optional<std::string>> read_pin_hash(AccessSecrets& s, std::int64_t user_id);
StoreResult<std::optional<std::int64_t>> read_pin_epoch(AccessSecrets& s, std::int64_t user_id);
StoreResult<std::vector<std::pair<std::int64_t, std::int64_t>>> list_pin_epochs(AccessSecrets& s);
StoreResult<PinTries> read_pin_tries(AccessSecrets& s, std::int64_t user_id,
                                     std::int64_t device_id);
StoreResult<void> clear_pin_tries(AccessSecrets& s, std::int64_t user_id, std::int64_t device_id);

}  // namespace vz::store
