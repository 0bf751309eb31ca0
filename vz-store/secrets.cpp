#include "vz-store/secrets.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "vz-core/codes.h"
#include "vz-core/utf8.h"
#include "vz-store/rows.h"
#include "vz-store/store_log.h"

namespace vz::store {

using rows::exec;
using rows::lift;
using rows::opt_row;

StoreResult<std::shared_ptr<AccessSecrets>> AccessSecrets::open(
    const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / kSecretsFileName;
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(StoreError::io(path, errno));
    ::close(fd);
    int rc = 0;
    do {
        rc = ::chmod(path.c_str(), 0600);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return std::unexpected(StoreError::io(path, errno));
    auto conn = Connection::open(path.string(), default_open_flags());
    if (!conn) return std::unexpected(StoreError(std::move(conn.error())));
    if (auto r = set_busy_timeout(*conn, std::chrono::milliseconds(5'000)); !r) {
        return std::unexpected(StoreError(std::move(r.error())));
    }
    if (auto r = set_pragma(*conn, "secure_delete", 1); !r) {
        return std::unexpected(StoreError(std::move(r.error())));
    }
    if (auto r = execute_batch(*conn, kSecretsSchema); !r) {
        return std::unexpected(StoreError(std::move(r.error())));
    }
    return std::make_shared<AccessSecrets>(std::move(*conn), path);
}

// ---- Invite hashes ----

StoreResult<void> store_invite_hash(AccessSecrets& s, std::int64_t invite_id,
                                    std::span<const std::uint8_t> hash) {
    auto g = s.lock();
    VZ_STORE_CHECK(exec(g.conn(),
                        "INSERT INTO invite_hashes (invite_id, hash, claimed_at) VALUES (?1, ?2, "
                        "NULL)\n             ON CONFLICT (invite_id) DO UPDATE SET hash = "
                        "excluded.hash, claimed_at = NULL",
                        {invite_id, hash}));
    return {};
}

StoreResult<std::optional<std::int64_t>> find_unclaimed_invite(AccessSecrets& s,
                                                               std::span<const std::uint8_t> hash) {
    auto g = s.lock();
    return opt_row(g.conn(),
                   "SELECT invite_id FROM invite_hashes WHERE hash = ?1 AND claimed_at IS NULL",
                   {hash}, first_i64);
}

StoreResult<std::optional<std::int64_t>> claim_invite_hash(AccessSecrets& s,
                                                           std::span<const std::uint8_t> hash,
                                                           std::int64_t at) {
    auto g = s.lock();
    return secrets_transaction(
        g.conn(), [&](Connection& c) -> StoreResult<std::optional<std::int64_t>> {
            VZ_STORE_TRY(n, exec(c,
                                 "UPDATE invite_hashes SET claimed_at = ?2 WHERE hash = ?1 AND "
                                 "claimed_at IS NULL",
                                 {hash, at}));
            if (n != 1) return std::optional<std::int64_t>();
            return opt_row(c, "SELECT invite_id FROM invite_hashes WHERE hash = ?1", {hash},
                           first_i64);
        });
}

StoreResult<void> unclaim_invite(AccessSecrets& s, std::int64_t invite_id) {
    auto g = s.lock();
    VZ_STORE_CHECK(exec(g.conn(), "UPDATE invite_hashes SET claimed_at = NULL WHERE invite_id = ?1",
                        {invite_id}));
    return {};
}

StoreResult<void> delete_invite_hash(AccessSecrets& s, std::int64_t invite_id) {
    auto g = s.lock();
    VZ_STORE_CHECK(exec(g.conn(), "DELETE FROM invite_hashes WHERE invite_id = ?1", {invite_id}));
    return {};
}

// ---- App secrets ----

StoreResult<void> store_app_secret(AccessSecrets& s, std::int64_t id,
                                   std::span<const std::uint8_t> sealed,
                                   std::span<const std::uint8_t> digest) {
    auto g = s.lock();
    VZ_STORE_CHECK(exec(g.conn(),
                        "INSERT INTO app_secrets (app_password_id, sealed, digest) VALUES (?1, "
                        "?2, ?3)\n             ON CONFLICT (app_password_id) DO UPDATE SET sealed "
                        "= excluded.sealed, digest = excluded.digest",
                        {id, sealed, digest}));
    return {};
}

StoreResult<std::optional<std::vector<std::uint8_t>>> read_app_secret(AccessSecrets& s,
                                                                      std::int64_t id) {
    auto g = s.lock();
    return opt_row(g.conn(), "SELECT sealed FROM app_secrets WHERE app_password_id = ?1", {id},
                   [](const Row& row) { return sql_column_blob(row, 0); });
}

StoreResult<std::optional<FoundAppSecret>> find_app_secret(AccessSecrets& s,
                                                           std::span<const std::uint8_t> digest) {
    auto g = s.lock();
    return opt_row(g.conn(), "SELECT app_password_id, sealed FROM app_secrets WHERE digest = ?1",
                   {digest}, [](const Row& row) -> SqlResult<FoundAppSecret> {
                       VZ_STORE_TRY(id, sql_column_i64(row, 0));
                       VZ_STORE_TRY(sealed, sql_column_blob(row, 1));
                       return FoundAppSecret{id, std::move(sealed)};
                   });
}

StoreResult<void> delete_app_secret(AccessSecrets& s, std::int64_t id) {
    auto g = s.lock();
    VZ_STORE_CHECK(exec(g.conn(), "DELETE FROM app_secrets WHERE app_password_id = ?1", {id}));
    return {};
}

// ---- The clock ----

StoreResult<void> keep_clock_reading(AccessSecrets& s, std::int64_t reading) {
    auto g = s.lock();
    VZ_STORE_CHECK(exec(g.conn(),
                        "INSERT INTO clock (id, kept) VALUES (1, ?1) ON CONFLICT(id) DO UPDATE SET "
                        "kept = max(kept, excluded.kept)",
                        {reading}));
    return {};
}

StoreResult<std::optional<std::int64_t>> read_kept_clock(AccessSecrets& s) {
    auto g = s.lock();
    return opt_row(g.conn(), "SELECT kept FROM clock WHERE id = 1", {}, first_i64);
}

// ---- Sealing ----

namespace {

struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

SealingKey fresh_key() {
    SealingKey k;
    core::fill_random_bytes(k);
    return k;
}

}  // namespace

SealingKey load_app_password_key(const std::optional<std::filesystem::path>& folder) {
    if (!folder) return fresh_key();
    const std::filesystem::path path = *folder / kSealingKeyFileName;
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
            if (bytes.size() == 32) {
                SealingKey k;
                std::copy(bytes.begin(), bytes.end(), k.begin());
                return k;
            }
        }
    }
    const SealingKey key = fresh_key();
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        std::size_t done = 0;
        while (done < key.size()) {
            const ssize_t n = ::write(fd, key.data() + done, key.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error = n < 0 ? errno : EIO;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
        if (error != 0) ::unlink(path.c_str());
    }
    if (error != 0) {
        store_log(LogLevel::Warn, kSecretsLogTarget, kSealingKeyNotKept,
                  {{"error", os_error_text(error)}});
    }
    return key;
}

std::vector<std::uint8_t> seal_app_password(const SealingKey& key, std::string_view password) {
    std::vector<std::uint8_t> out(kSealNonceBytes + password.size() + kSealTagBytes);
    core::fill_random_bytes(std::span(out.data(), kSealNonceBytes));
    CipherCtx c;
    int len = 0;
    bool ok =
        c.ctx != nullptr &&
        EVP_EncryptInit_ex(c.ctx, EVP_chacha20_poly1305(), nullptr, key.data(), out.data()) == 1 &&
        EVP_EncryptUpdate(c.ctx, out.data() + kSealNonceBytes, &len,
                          reinterpret_cast<const unsigned char*>(password.data()),
                          static_cast<int>(password.size())) == 1 &&
        EVP_EncryptFinal_ex(c.ctx, out.data() + kSealNonceBytes + len, &len) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kSealTagBytes),
                            out.data() + kSealNonceBytes + password.size()) == 1;
    if (!ok) throw std::bad_alloc();  // the cipher fails only when memory runs out
    return out;
}

std::optional<std::string> open_sealed_app_password(const SealingKey& key,
                                                    std::span<const std::uint8_t> sealed) {
    if (sealed.size() < kSealNonceBytes + kSealTagBytes) return std::nullopt;
    const std::size_t text_len = sealed.size() - kSealNonceBytes - kSealTagBytes;
    std::string out(text_len, '\0');
    std::array<std::uint8_t, kSealTagBytes> tag;
    std::copy(sealed.end() - static_cast<std::ptrdiff_t>(kSealTagBytes), sealed.end(), tag.begin());
    CipherCtx c;
    int len = 0;
    const bool ok =
        c.ctx != nullptr &&
        EVP_DecryptInit_ex(c.ctx, EVP_chacha20_poly1305(), nullptr, key.data(), sealed.data()) ==
            1 &&
        EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                          sealed.data() + kSealNonceBytes, static_cast<int>(text_len)) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kSealTagBytes),
                            tag.data()) == 1 &&
        EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &len) == 1;
    if (!ok || !core::is_valid_utf8(out)) return std::nullopt;
    return out;
}

std::string app_password_digest(std::string_view password) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(password.data(), password.size(), md, &n, EVP_sha256(), nullptr) != 1) {
        throw std::bad_alloc();
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
        out += kHex[md[i] >> 4];
        out += kHex[md[i] & 15];
    }
    return out;
}

}  // namespace vz::store
