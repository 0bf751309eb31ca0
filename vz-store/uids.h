#pragma once
// Row uids, drawn from SQLite's randomblob() inside the write that stores them.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "vz-store/db.h"

namespace vz::store {

// 2n lower-case hexadecimal digits of n random bytes (16 for people, invites
// and views; 8 for devices).
StoreResult<std::string> random_hex(Connection& conn, std::int64_t n);
// A version-4 UUID text from 16 random bytes.
StoreResult<std::string> new_uuid(Connection& conn);
// The UUID text of 32 hexadecimal digits: digit 12 gives way to "4", digit 16
// only chooses the variant digit from "89ab" by its character code.
std::string uuid_from_hex(std::string_view hex32);
// The lower-case UUID text of 16 bytes with the version nibble set to 4 and
// the variant bits to binary 10.
std::string uuid_text(const std::array<std::uint8_t, 16>& bytes);

}  // namespace vz::store
