#include "vz-store/pins.h"

#include <argon2.h>
#include <fmt/format.h>
#include <sys/random.h>

#include <array>
#include <cerrno>

#include "vz-store/rows.h"

namespace vz::store {

using namespace rows;

namespace {

// Unpadded standard Base64, as PHC strings write it.
std::optional<std::vector<std::uint8_t>> decode_b64(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (text.size() % 4 == 1) return std::nullopt;
    std::vector<std::uint8_t> out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const int v = value(c);
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
        }
    }
    // Leftover bits must be zero (a canonical encoding).
    if ((acc & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

std::optional<std::uint32_t> parse_u32(std::string_view t) {
    if (t.empty() || t.size() > 10) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(sep, start);
        out.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

StoreResult<std::int64_t> bump_pin_epoch(Connection& c, std::int64_t user_id) {
    VZ_STORE_CHECK(exec(c,
                        "INSERT INTO pin_epochs (user_id, epoch) VALUES (?1, 1) ON CONFLICT "
                        "(user_id) DO UPDATE SET epoch = epoch + 1",
                        {user_id}));
    return rows::one_row(c, "SELECT epoch FROM pin_epochs WHERE user_id = ?1", {user_id},
                         first_i64);
}

}  // namespace

StoreResult<std::string> hash_pin(std::string_view pin) {
    std::array<std::uint8_t, kPinSaltBytes> salt{};
    std::size_t got = 0;
    while (got < salt.size()) {
        const ssize_t n = ::getrandom(salt.data() + got, salt.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(
                StoreError::corrupt(fmt::format(fmt::runtime(kNoSaltBytes), os_error_text(errno))));
        }
        got += static_cast<std::size_t>(n);
    }
    std::array<char, 160> encoded{};
    const int rc = argon2id_hash_encoded(kPinPasses, kPinMemoryKib, kPinLanes, pin.data(),
                                         pin.size(), salt.data(), salt.size(), kPinHashBytes,
                                         encoded.data(), encoded.size());
    if (rc != ARGON2_OK) return std::unexpected(StoreError::corrupt(std::string(kPinNotHashed)));
    return std::string(encoded.data());
}

bool is_pin_hash(std::string_view text) {
    if (text.size() > kMaxPinHashText) return false;
    const auto parts = split(text, '$');
    // "", "argon2id", "v=19", "m=..,t=..,p=..", salt, hash
    if (parts.size() != 6 || !parts[0].empty()) return false;
    if (parts[1] != "argon2id") return false;
    if (!parts[2].starts_with("v=") || parse_u32(parts[2].substr(2)) != 19u) return false;
    const auto params = split(parts[3], ',');
    if (params.size() != 3) return false;
    std::optional<std::uint32_t> m, t, p;
    for (std::string_view param : params) {
        const auto eq = param.find('=');
        if (eq == std::string_view::npos) return false;
        const std::string_view name = param.substr(0, eq);
        const auto value = parse_u32(param.substr(eq + 1));
        if (!value) return false;
        std::optional<std::uint32_t>* slot = name == "m"   ? &m
                                             : name == "t" ? &t
                                             : name == "p" ? &p
                                                           : nullptr;
        if (slot == nullptr || slot->has_value()) return false;
        *slot = value;
    }
    if (m != kPinMemoryKib || t != kPinPasses || p != kPinLanes) return false;
    const auto salt = decode_b64(parts[4]);
    const auto hash = decode_b64(parts[5]);
    return salt && salt->size() == kPinSaltBytes && hash && hash->size() == kPinHashBytes;
}

bool verify_pin(std::string_view pin, std::string_view phc) {
    if (!is_pin_hash(phc)) return false;
    // The parameters may stand in any order; the library reads them in the
    // order m, t, p, so the string is written again in that order.
    const auto parts = split(phc, '$');
    const std::string encoded = fmt::format("$argon2id$v=19$m={},t={},p={}${}${}", kPinMemoryKib,
                                            kPinPasses, kPinLanes, parts[4], parts[5]);
    // argon2_verify recomputes under the string's salt and parameters and
    // compares the hashes in constant time.
    return argon2_verify(encoded.c_str(), pin.data(), pin.size(), Argon2_id) == ARGON2_OK;
}

StoreResult<std::int64_t> set_pin_hash(AccessSecrets& s, std::int64_t user_id,
                                       std::string_view phc) {
    if (!is_pin_hash(phc)) return std::unexpected(StoreError::refused(std::string(kNotAPinHash)));
    auto g = s.lock();
    return secrets_transaction(g.conn(), [&](Connection& c) -> StoreResult<std::int64_t> {
        VZ_STORE_TRY(epoch, bump_pin_epoch(c, user_id));
        VZ_STORE_CHECK(exec(c,
                            "INSERT INTO pins (user_id, phc, epoch) VALUES (?1, ?2, ?3)\n"
                            "ON CONFLICT (user_id) DO UPDATE SET phc = excluded.phc, epoch = "
                            "excluded.epoch",
                            {user_id, phc, epoch}));
        VZ_STORE_CHECK(exec(c, "DELETE FROM pin_tries WHERE user_id = ?1", {user_id}));
        return epoch;
    });
}

StoreResult<void> delete_pin(AccessSecrets& s, std::int64_t user_id) {
    auto g = s.lock();
    return secrets_transaction(g.conn(), [&](Connection& c) -> StoreResult<void> {
        VZ_STORE_CHECK(bump_pin_epoch(c, user_id));
        VZ_STORE_CHECK(exec(c, "DELETE FROM pins WHERE user_id = ?1", {user_id}));
        return effect(exec(c, "DELETE FROM pin_tries WHERE user_id = ?1", {user_id}));
    });
}

StoreResult<std::optional<std::string>> read_pin_hash(AccessSecrets& s, std::int64_t user_id) {
    auto g = s.lock();
    return opt_row(g.conn(), "SELECT phc FROM pins WHERE user_id = ?1", {user_id}, first_text);
}

StoreResult<std::optional<std::int64_t>> read_pin_epoch(AccessSecrets& s, std::int64_t user_id) {
    auto g = s.lock();
    return opt_row(g.conn(), "SELECT epoch FROM pins WHERE user_id = ?1", {user_id}, first_i64);
}

StoreResult<std::vector<std::pair<std::int64_t, std::int64_t>>> list_pin_epochs(AccessSecrets& s) {
    auto g = s.lock();
    return rows::all_rows(g.conn(), "SELECT user_id, epoch FROM pins ORDER BY user_id", {},
                          pair_of<sql_column_i64, sql_column_i64>);
}

StoreResult<PinTries> read_pin_tries(AccessSecrets& s, std::int64_t user_id,
                                     std::int64_t device_id) {
    auto g = s.lock();
    VZ_STORE_TRY(row, opt_row(g.conn(),
                              "SELECT tries, wait_until FROM pin_tries WHERE user_id = ?1 AND "
                              "device_id = ?2",
                              {user_id, device_id}, pair_of<sql_column_i64, sql_column_opt_i64>));
    if (!row) return PinTries{};
    PinTries t;
    t.tries = row->first < 1 ? 0
              : row->first > static_cast<std::int64_t>(UINT32_MAX)
                  ? UINT32_MAX
                  : static_cast<std::uint32_t>(row->first);
    t.wait_until = row->second;
    return t;
}

StoreResult<void> clear_pin_tries(AccessSecrets& s, std::int64_t user_id, std::int64_t device_id) {
    auto g = s.lock();
    return effect(exec(g.conn(), "DELETE FROM pin_tries WHERE user_id = ?1 AND device_id = ?2",
                       {user_id, device_id}));
}

}  // namespace vz::store
