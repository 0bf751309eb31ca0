#include "vz-store/uids.h"

#include <fmt/format.h>

#include <stdexcept>

namespace vz::store {

StoreResult<std::string> random_hex(Connection& conn, std::int64_t n) {
    auto hex = query_one(conn, "SELECT lower(hex(randomblob(?1)))", {n}, first_text);
    if (!hex) return std::unexpected(StoreError(std::move(hex.error())));
    return *hex;
}

std::string uuid_from_hex(std::string_view h) {
    if (h.size() != 32) throw std::invalid_argument("a uuid is made from 32 hexadecimal digits");
    const char variant = "89ab"[static_cast<unsigned char>(h[16]) % 4];
    return fmt::format("{}-{}-4{}-{}{}-{}", h.substr(0, 8), h.substr(8, 4), h.substr(13, 3),
                       variant, h.substr(17, 3), h.substr(20, 12));
}

StoreResult<std::string> new_uuid(Connection& conn) {
    auto hex = random_hex(conn, 16);
    if (!hex) return hex;
    return uuid_from_hex(*hex);
}

std::string uuid_text(const std::array<std::uint8_t, 16>& bytes) {
    auto b = bytes;
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    std::string out;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += fmt::format("{:02x}", b[i]);
    }
    return out;
}

}  // namespace vz::store
