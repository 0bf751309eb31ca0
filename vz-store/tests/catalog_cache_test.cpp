#include "vz-store/catalog_cache.h"

#include <gtest/gtest.h>

#include <thread>

#include "vz-core/clock.h"
#include "vz-store/tests/content_fixture.h"

namespace vz::store {
namespace {

using namespace testing;

std::optional<std::span<const std::uint8_t>> body(const Bytes& b) {
    return std::span<const std::uint8_t>(b);
}

TEST(CatalogCache, AnswersAreReplacedAndFoundByServiceAndKey) {
    TestLibrary lib;
    auto& db = lib.db();
    core::TestClock clock(1'000);
    EXPECT_EQ(expect_ok(read_catalog_cache(db, "musicbrainz", "release/1")), std::nullopt);
    const Bytes first = bytes_of("{\"v\":1}"), second = bytes_of("{\"v\":2}");
    expect_ok(write_catalog_cache(db, "musicbrainz", "release/1", body(first)));
    clock.advance_ms(500);
    expect_ok(write_catalog_cache(db, "musicbrainz", "release/1", body(second)));
    EXPECT_EQ(expect_ok(read_catalog_cache(db, "musicbrainz", "release/1")),
              (CachedAnswer{1'500, second}));
    EXPECT_EQ(expect_ok(read_catalog_cache(db, "lrclib", "release/1")), std::nullopt);
    EXPECT_EQ(expect_ok(count_catalog_answers(db, "musicbrainz")), 1);
    clock.advance_ms(500);
    expect_ok(write_catalog_cache(db, "musicbrainz", "release/1", std::nullopt));
    EXPECT_EQ(expect_ok(read_catalog_cache(db, "musicbrainz", "release/1")),
              (CachedAnswer{2'000, std::nullopt}));
}

TEST(CatalogCache, StaleAnswersAndFreshness) {
    TestLibrary lib;
    auto& db = lib.db();
    core::TestClock clock(1'000);
    EXPECT_EQ(expect_ok(read_catalog_freshness(db, "lrclib")),
              (std::pair<std::int64_t, std::int64_t>{0, 0}));
    EXPECT_EQ(expect_ok(count_catalog_answers(db, "lrclib")), 0);
    const Bytes b = bytes_of("x");
    expect_ok(write_catalog_cache(db, "lrclib", "a", body(b)));
    clock.set_ms(2'000);
    expect_ok(write_catalog_cache(db, "lrclib", "b", body(b)));
    clock.set_ms(3'000);
    expect_ok(write_catalog_cache(db, "lrclib", "c", body(b)));
    expect_ok(write_catalog_cache(db, "other", "z", body(b)));
    EXPECT_EQ(expect_ok(read_catalog_freshness(db, "lrclib")),
              (std::pair<std::int64_t, std::int64_t>{3, 3'000}));
    auto since = expect_ok(list_catalog_keys_fetched_since(db, "lrclib", 2'000));
    EXPECT_EQ(since, (std::vector<std::string>{"c"}));

    EXPECT_EQ(expect_ok(expire_catalog_cache_entry(db, "lrclib", "c")), 1);
    EXPECT_EQ(expect_ok(expire_catalog_cache_entry(db, "lrclib", "missing")), 0);
    EXPECT_EQ(expect_ok(read_catalog_cache(db, "lrclib", "c")), (CachedAnswer{0, b}));
    auto all = expect_ok(list_catalog_keys_fetched_since(db, "lrclib", 0));
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(expect_ok(read_catalog_freshness(db, "lrclib")),
              (std::pair<std::int64_t, std::int64_t>{3, 2'000}));
    // Written again, the answer is fresh.
    clock.set_ms(4'000);
    expect_ok(write_catalog_cache(db, "lrclib", "c", body(b)));
    EXPECT_EQ(expect_ok(read_catalog_cache(db, "lrclib", "c"))->fetched_at, 4'000);
}

TEST(CatalogCache, EveryWriteIsCountedEvenAFailedOne) {
    TestLibrary lib;
    const auto before = catalog_cache_write_count();
    const Bytes b = bytes_of("x");
    expect_ok(write_catalog_cache(lib.db(), "s", "k", body(b)));
    EXPECT_EQ(catalog_cache_write_count(), before + 1);
    auto reader = expect_ok(open_library_read_only(lib.path()));
    EXPECT_FALSE(write_catalog_cache(reader, "s", "k", body(b)));
    EXPECT_EQ(catalog_cache_write_count(), before + 2);
    Db a = lib.share(), c = lib.share();
    auto writer = [&](Db& conn, std::string key) {
        for (int i = 0; i < 20; ++i) {
            auto r = write_transaction(conn, [&](Db& d) {
                return write_catalog_cache(d, "s", key + std::to_string(i), body(b));
            });
            EXPECT_TRUE(r);
        }
    };
    std::thread ta(writer, std::ref(a), "a");
    std::thread tc(writer, std::ref(c), "c");
    ta.join();
    tc.join();
    EXPECT_EQ(catalog_cache_write_count(), before + 42);
    EXPECT_EQ(expect_ok(count_catalog_answers(lib.db(), "s")), 41);
}

TEST(ContentAnswers, OneAnswerPerContentOfTheAskedVersion) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto c = make_content(db, 10);
    EXPECT_EQ(expect_ok(read_content_sounds(db, c, 1)), std::nullopt);
    expect_ok(write_content_sounds(db, c, 1, "{\"start\":[]}"));
    expect_ok(write_content_sounds(db, c, 2, ""));
    EXPECT_EQ(expect_ok(read_content_sounds(db, c, 1)), std::nullopt);
    EXPECT_EQ(expect_ok(read_content_sounds(db, c, 2)), "");
    expect_ok(write_content_recordings(db, c, 3, "[1]"));
    EXPECT_EQ(expect_ok(read_content_recordings(db, c, 3)), "[1]");
    EXPECT_EQ(expect_ok(read_content_recordings(db, c, 2)), std::nullopt);
    auto rows = query_one(db, "SELECT count(*) FROM content_sounds", {}, first_i64);
    EXPECT_EQ(*rows, 1);
    EXPECT_FALSE(write_content_recordings(db, 999, 1, "{}"));
}

}  // namespace
}  // namespace vz::store
