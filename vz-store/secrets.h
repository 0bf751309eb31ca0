#pragma once
// The secrets database `access.secrets` beside the library: PIN hashes and
// epochs, wrong PIN tries, invite hashes, sealed app passwords with their
// lookup digests, the media secret and the kept access clock. It never
// travels with a backup of the library, and a restore moves it aside.
//
// One connection behind one mutex, shared by the whole program. When a
// library write transaction is open too, it was taken first: the library's
// transaction, then this mutex.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vz-store/error.h"
#include "vz-store/statement.h"

namespace vz::store {

inline constexpr std::string_view kSecretsFileName = "access.secrets";

inline constexpr std::string_view kSecretsSchema =
    "CREATE TABLE IF NOT EXISTS pins (user_id INTEGER PRIMARY KEY, phc TEXT NOT NULL, epoch "
    "INTEGER NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS pin_epochs (user_id INTEGER PRIMARY KEY, epoch INTEGER NOT "
    "NULL);\n"
    "CREATE TABLE IF NOT EXISTS pin_tries (user_id INTEGER NOT NULL, device_id INTEGER NOT NULL, "
    "tries INTEGER NOT NULL DEFAULT 0, wait_until INTEGER, PRIMARY KEY (user_id, device_id));\n"
    "CREATE TABLE IF NOT EXISTS invite_hashes (invite_id INTEGER PRIMARY KEY, hash BLOB NOT NULL "
    "UNIQUE, claimed_at INTEGER);\n"
    "CREATE TABLE IF NOT EXISTS app_secrets (app_password_id INTEGER PRIMARY KEY, sealed BLOB NOT "
    "NULL, digest BLOB NOT NULL UNIQUE);\n"
    "CREATE TABLE IF NOT EXISTS media (id INTEGER PRIMARY KEY CHECK (id = 1), secret BLOB NOT "
    "NULL);\n"
    "CREATE TABLE IF NOT EXISTS clock (id INTEGER PRIMARY KEY CHECK (id = 1), kept INTEGER NOT "
    "NULL);\n";

class AccessSecrets {
  public:
    // Creates (0600) or opens `access.secrets` in the folder, sets the file's
    // bits to 0600, secure_delete on, and makes the missing tables.
    static StoreResult<std::shared_ptr<AccessSecrets>> open(const std::filesystem::path& folder);

    // The bare connection, held under the mutex for as long as the guard lives.
    class Guard {
      public:
        Connection& conn() { return *conn_; }

      private:
        friend class AccessSecrets;
        Guard(std::mutex& m, Connection& c) : lock_(m), conn_(&c) {}
        std::unique_lock<std::mutex> lock_;
        Connection* conn_;
    };
    Guard lock() { return Guard(mutex_, conn_); }

    const std::filesystem::path& path() const { return path_; }

    explicit AccessSecrets(Connection conn, std::filesystem::path path)
        : conn_(std::move(conn)), path_(std::move(path)) {}

  private:
    std::mutex mutex_;
    Connection conn_;
    std::filesystem::path path_;
};

// Runs `work` (given the connection) between "BEGIN DEFERRED" and "COMMIT";
// any failure ends with "ROLLBACK" and is returned.
template <class F>
auto secrets_transaction(Connection& conn, F&& work) -> decltype(work(conn)) {
    using Result = decltype(work(conn));
    if (auto b = execute_batch(conn, "BEGIN DEFERRED"); !b) {
        return Result(std::unexpected(StoreError(std::move(b.error()))));
    }
    Result r = work(conn);
    if (!r) {
        finish_transaction(conn);
        return r;
    }
    if (auto c = commit_or_roll_back(conn); !c) {
        return Result(std::unexpected(StoreError(std::move(c.error()))));
    }
    return r;
}

// ---- Invite hashes ----

StoreResult<void> store_invite_hash(AccessSecrets& s, std::int64_t invite_id,
                                    std::span<const std::uint8_t> hash);
StoreResult<std::optional<std::int64_t>> find_unclaimed_invite(AccessSecrets& s,
                                                               std::span<const std::uint8_t> hash);
// The invite id when this call claimed it; none when no unclaimed row has the hash.
StoreResult<std::optional<std::int64_t>> claim_invite_hash(AccessSecrets& s,
                                                           std::span<const std::uint8_t> hash,
                                                           std::int64_t at);
StoreResult<void> unclaim_invite(AccessSecrets& s, std::int64_t invite_id);
StoreResult<void> delete_invite_hash(AccessSecrets& s, std::int64_t invite_id);

// ---- App secrets ----

struct FoundAppSecret {
    std::int64_t app_password_id = 0;
    std::vector<std::uint8_t> sealed;
};

StoreResult<void> store_app_secret(AccessSecrets& s, std::int64_t app_password_id,
                                   std::span<const std::uint8_t> sealed,
                                   std::span<const std::uint8_t> digest);
StoreResult<std::optional<std::vector<std::uint8_t>>> read_app_secret(AccessSecrets& s,
                                                                      std::int64_t id);
StoreResult<std::optional<FoundAppSecret>> find_app_secret(AccessSecrets& s,
                                                           std::span<const std::uint8_t> digest);
StoreResult<void> delete_app_secret(AccessSecrets& s, std::int64_t app_password_id);

// ---- The clock ----

// Never lowers the kept reading.
StoreResult<void> keep_clock_reading(AccessSecrets& s, std::int64_t reading);
StoreResult<std::optional<std::int64_t>> read_kept_clock(AccessSecrets& s);

// ---- Sealing app passwords ----

using SealingKey = std::array<std::uint8_t, 32>;

inline constexpr std::string_view kSealingKeyFileName = "subsonic.key";
inline constexpr std::size_t kSealNonceBytes = 12;
inline constexpr std::size_t kSealTagBytes = 16;
inline constexpr std::string_view kSealingKeyNotKept = "the app passwords' key could not be kept";
inline constexpr std::string_view kSecretsLogTarget = "vz_store::secrets";

// The 32 bytes of `subsonic.key` in the folder; when the file is missing or
// not 32 bytes long, a fresh key, written to a new file (0600) when none is
// there (a file of another length is left as it is). Without a folder a
// fresh key that lives in memory only.
SealingKey load_app_password_key(const std::optional<std::filesystem::path>& folder);
// 12 random nonce bytes, then the ChaCha20-Poly1305 ciphertext and tag of the
// text's bytes, no associated data.
std::vector<std::uint8_t> seal_app_password(const SealingKey& key, std::string_view password);
// The password, or none when the sealed form is too short, does not verify
// under the key, or is not UTF-8.
std::optional<std::string> open_sealed_app_password(const SealingKey& key,
                                                    std::span<const std::uint8_t> sealed);
// SHA-256 of the text as 64 lower-case hexadecimal digits.
std::string app_password_digest(std::string_view password);

}  // namespace vz::store
