// The secrets database: opening, invite hashes (and the race to claim one),
// app secrets sealed as an independent ChaCha20-Poly1305 (Node's crypto)
// opens them, and the kept clock.

#include "vz-store/secrets.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "vz-store/tests/fixture.h"

namespace vz::store {
namespace {

using testing::expect_ok;
using testing::TempDir;

std::vector<std::uint8_t> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 0777;
}

std::string hex(std::span<const std::uint8_t> b) {
    std::string out;
    for (auto c : b) out += fmt::format("{:02x}", c);
    return out;
}

std::vector<std::uint8_t> unhex(std::string_view h) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) {
        out.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

TEST(Secrets, OpeningCreatesTheFileOwnerOnlyAndKeepsRows) {
    TempDir dir;
    {
        auto s = expect_ok(AccessSecrets::open(dir.path()));
        EXPECT_EQ(mode_of(dir / "access.secrets"), 0600u);
        expect_ok(keep_clock_reading(*s, 5));
        auto g = s->lock();
        for (std::string_view t : {"pins", "pin_epochs", "pin_tries", "invite_hashes",
                                   "app_secrets", "media", "clock"}) {
            auto n = query_one(g.conn(), "SELECT count(*) FROM sqlite_master WHERE name = ?1", {t},
                               first_i64);
            EXPECT_EQ(*n, 1) << t;
        }
        EXPECT_EQ(*read_pragma(g.conn(), "secure_delete", first_i64), 1);
        // One row in media and clock at most.
        EXPECT_TRUE(
            execute_statement(g.conn(), "INSERT INTO media (id, secret) VALUES (1, x'00')"));
        EXPECT_FALSE(
            execute_statement(g.conn(), "INSERT INTO media (id, secret) VALUES (2, x'00')"));
    }
    ::chmod((dir / "access.secrets").c_str(), 0644);
    auto again = expect_ok(AccessSecrets::open(dir.path()));
    EXPECT_EQ(mode_of(dir / "access.secrets"), 0600u);
    EXPECT_EQ(expect_ok(read_kept_clock(*again)), 5);
}

TEST(Secrets, OpeningFailuresNameTheFile) {
    TempDir dir;
    auto missing = AccessSecrets::open(dir / "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), StoreErrorKind::Io);
    EXPECT_NE(missing.error().text().find((dir / "nope" / "access.secrets").string()),
              std::string::npos);
    std::ofstream(dir / "access.secrets") << "this is not a database, not at all, no.........";
    auto junk = AccessSecrets::open(dir.path());
    ASSERT_FALSE(junk);
    EXPECT_EQ(junk.error().kind(), StoreErrorKind::Sqlite);
}

TEST(Secrets, InviteHashesAreClaimedOnceUntilReleased) {
    TempDir dir;
    auto s = expect_ok(AccessSecrets::open(dir.path()));
    const auto h = bytes("0123456789abcdef0123456789abcdef");
    const auto other = bytes("fedcba9876543210fedcba9876543210");
    expect_ok(store_invite_hash(*s, 7, h));
    EXPECT_EQ(expect_ok(find_unclaimed_invite(*s, h)), 7);
    EXPECT_EQ(expect_ok(claim_invite_hash(*s, h, 100)), 7);
    EXPECT_FALSE(expect_ok(claim_invite_hash(*s, h, 101)));
    EXPECT_FALSE(expect_ok(find_unclaimed_invite(*s, h)));
    expect_ok(unclaim_invite(*s, 7));
    EXPECT_EQ(expect_ok(claim_invite_hash(*s, h, 102)), 7);
    EXPECT_FALSE(expect_ok(claim_invite_hash(*s, other, 103)));

    // A new hash for the same invite replaces the old and is unclaimed.
    expect_ok(store_invite_hash(*s, 7, other));
    EXPECT_FALSE(expect_ok(find_unclaimed_invite(*s, h)));
    EXPECT_EQ(expect_ok(find_unclaimed_invite(*s, other)), 7);
    // Another invite may not take a hash in use.
    EXPECT_FALSE(store_invite_hash(*s, 8, other));
    EXPECT_EQ(expect_ok(find_unclaimed_invite(*s, other)), 7);
    // An empty hash matches only an empty hash.
    expect_ok(store_invite_hash(*s, 9, {}));
    EXPECT_EQ(expect_ok(find_unclaimed_invite(*s, {})), 9);
    expect_ok(delete_invite_hash(*s, 9));
    EXPECT_FALSE(expect_ok(find_unclaimed_invite(*s, {})));
}

TEST(Secrets, TwoThreadsRaceToClaimOneInvite) {
    TempDir dir;
    auto shared = expect_ok(AccessSecrets::open(dir.path()));
    for (int round = 0; round < 20; ++round) {
        const auto h = bytes(fmt::format("invite-hash-{:020}", round));
        expect_ok(store_invite_hash(*shared, round, h));
        std::atomic<int> winners{0};
        std::atomic<bool> go{false};
        auto claim = [&](AccessSecrets& s) {
            while (!go) std::this_thread::yield();
            auto r = claim_invite_hash(s, h, 1);
            ASSERT_TRUE(r) << r.error().text();
            if (*r) {
                EXPECT_EQ(**r, round);
                ++winners;
            }
        };
        // The program shares one handle among its threads.
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) threads.emplace_back(claim, std::ref(*shared));
        go = true;
        for (auto& t : threads) t.join();
        EXPECT_EQ(winners.load(), 1) << "round " << round;
    }
}

TEST(Secrets, AppSecretsAndTheClock) {
    TempDir dir;
    auto s = expect_ok(AccessSecrets::open(dir.path()));
    const auto d1 = bytes(app_password_digest("one"));
    const auto d2 = bytes(app_password_digest("two"));
    EXPECT_FALSE(expect_ok(find_app_secret(*s, d1)));
    expect_ok(store_app_secret(*s, 3, bytes("sealed-a"), d1));
    expect_ok(store_app_secret(*s, 3, bytes("sealed-b"), d2));
    EXPECT_FALSE(expect_ok(find_app_secret(*s, d1)));
    auto found = expect_ok(find_app_secret(*s, d2));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->app_password_id, 3);
    EXPECT_EQ(found->sealed, bytes("sealed-b"));
    EXPECT_FALSE(store_app_secret(*s, 4, bytes("x"), d2));  // digest taken
    expect_ok(delete_app_secret(*s, 3));
    EXPECT_FALSE(expect_ok(read_app_secret(*s, 3)));

    EXPECT_FALSE(expect_ok(read_kept_clock(*s)));
    expect_ok(keep_clock_reading(*s, 1'000));
    expect_ok(keep_clock_reading(*s, 500));
    EXPECT_EQ(expect_ok(read_kept_clock(*s)), 1'000);
    expect_ok(keep_clock_reading(*s, 2'000));
    EXPECT_EQ(expect_ok(read_kept_clock(*s)), 2'000);
}

TEST(Sealing, NodesChaChaOpensWhatWeSealAndTheOtherWayRound) {
    TempDir dir;
    const SealingKey key = load_app_password_key(dir.path());
    EXPECT_EQ(mode_of(dir / "subsonic.key"), 0600u);
    EXPECT_EQ(load_app_password_key(dir.path()), key);
    const std::string password = "abcd-efgh-jkmn-pq23";
    const auto sealed = seal_app_password(key, password);
    ASSERT_EQ(sealed.size(), 47u);
    EXPECT_EQ(open_sealed_app_password(key, sealed), password);

    const std::string script = fmt::format(
        "node -e '"
        "const c=require(\"crypto\");const k=Buffer.from(\"{}\",\"hex\");"
        "const s=Buffer.from(\"{}\",\"hex\");"
        "const d=c.createDecipheriv(\"chacha20-poly1305\",k,s.subarray(0,12),{{authTagLength:16}});"
        "d.setAuthTag(s.subarray(s.length-16));"
        "const p=Buffer.concat([d.update(s.subarray(12,s.length-16)),d.final()]);"
        "const n=c.randomBytes(12);"
        "const e=c.createCipheriv(\"chacha20-poly1305\",k,n,{{authTagLength:16}});"
        "const x=Buffer.concat([e.update(\"from node\"),e.final()]);"
        "process.stdout.write(p.toString()+\" "
        "\"+Buffer.concat([n,x,e.getAuthTag()]).toString(\"hex\"));'",
        hex(key), hex(sealed));
    const std::string out = testing::run_command(script);
    const auto space = out.find(' ');
    ASSERT_NE(space, std::string::npos) << out;
    EXPECT_EQ(out.substr(0, space), password);
    const auto from_node = unhex(out.substr(space + 1));
    EXPECT_EQ(open_sealed_app_password(key, from_node), "from node");

    SealingKey other = key;
    other[0] ^= 1;
    EXPECT_FALSE(open_sealed_app_password(other, sealed));
    auto tampered = sealed;
    tampered[20] ^= 1;
    EXPECT_FALSE(open_sealed_app_password(key, tampered));
    EXPECT_FALSE(open_sealed_app_password(key, std::span(sealed).first(27)));
    EXPECT_FALSE(open_sealed_app_password(key, seal_app_password(key, "\xff\xfe")));
}

TEST(Sealing, DigestMatchesSha256sum) {
    const std::string out = testing::run_command("printf 'abcd-efgh-jkmn-pq23' | sha256sum");
    EXPECT_EQ(app_password_digest("abcd-efgh-jkmn-pq23"), out.substr(0, 64));
    EXPECT_EQ(app_password_digest("").size(), 64u);
}

TEST(Sealing, AKeyFileOfAnotherLengthIsLeftAlone) {
    TempDir dir;
    std::ofstream(dir / "subsonic.key") << "short";
    const SealingKey a = load_app_password_key(dir.path());
    const SealingKey b = load_app_password_key(dir.path());
    EXPECT_NE(a, b);  // a fresh key each run
    EXPECT_EQ(testing::read_file_bytes(dir / "subsonic.key"), "short");
}

}  // namespace
}  // namespace vz::store
