// The store core's single-row reads: the copy, the quick check, the
// Everything view and the statistics aggregates.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "vz-store/reads.h"
#include "vz-store/tests/fixture.h"

namespace vz::store {
namespace {

using testing::read_file_bytes;
using testing::TestLibrary;

void run(Db& db, std::string_view sql) {
    auto r = execute_batch(db, sql);
    ASSERT_TRUE(r) << r.error().text();
}

class StatsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        run(lib.db(),
            "INSERT INTO sources (id, root, stable_inodes, added_at) VALUES (1, x'2f', 1, 0);");
    }
    // A content of `size` bytes (with or without a digest) held by files.
    void content(int id, std::int64_t size, bool digest, std::initializer_list<bool> available,
                 const char* kind = "audio") {
        run(lib.db(), fmt::format("INSERT INTO contents (id, size, digest_algo, digest) VALUES "
                                  "({}, {}, {}, {})",
                                  id, size, digest ? "'xxh3'" : "NULL",
                                  digest ? fmt::format("x'{:032x}'", id) : "NULL"));
        for (bool a : available) {
            ++file_no;
            run(lib.db(),
                fmt::format("INSERT INTO files (source_id, rel_path, size, mtime_ns, dev, "
                            "ino, kind, content_id, available) VALUES (1, x'{:04x}', {}, "
                            "0, 0, {}, '{}', {}, {})",
                            file_no, size, file_no, kind, id, a ? 1 : 0));
        }
    }
    DuplicateStats stats() {
        auto s = read_duplicate_stats(lib.db());
        EXPECT_TRUE(s) << s.error().text();
        return s.value_or(DuplicateStats{-1, -1, -1});
    }
    TestLibrary lib;
    int file_no = 0;
};

TEST_F(StatsTest, DuplicateFigures) {
    auto s = stats();
    EXPECT_EQ(s.groups, 0);
    EXPECT_EQ(s.extra_copies, 0);
    EXPECT_EQ(s.extra_bytes, 0);
    content(1, 10'000'000, true, {true, true, true});
    content(2, 4'000'000, true, {true, true});
    content(3, 7, true, {true, false});  // only one available copy
    content(4, 9, false, {true, true});  // no digest: never a duplicate
    content(5, 11, true, {true}, "image");
    s = stats();
    EXPECT_EQ(s.groups, 2);
    EXPECT_EQ(s.extra_copies, 3);
    EXPECT_EQ(s.extra_bytes, 24'000'000);
}

TEST_F(StatsTest, IdentifiedAudioFiles) {
    content(1, 10, true, {true, true});
    content(2, 10, true, {true}, "image");
    content(3, 10, true, {false});
    content(4, 10, true, {true});
    run(lib.db(),
        "INSERT INTO identifications (id, content_id, identifier, identifier_version, corpus) "
        "VALUES "
        "(1, 1, 'fp', 1, 'c'), (2, 1, 'fp', 2, 'c'), (3, 2, 'fp', 1, 'c'), (4, 3, 'fp', 1, 'c'), "
        "(5, 4, 'fp', 1, 'c');"
        "INSERT INTO id_candidates (identification_id, rank, recording_mbid, ber, confident) "
        "VALUES "
        "(1, 0, 'r', 0.1, 1), (1, 1, 'r2', 0.2, 0), (2, 0, 'r', 0.1, 1), (3, 0, 'r', 0.1, 1), "
        "(4, 0, 'r', 0.1, 1);");
    // Content 1: two files x two identifications with candidates; content 4 has none.
    auto n = count_identified_audio_files(lib.db());
    ASSERT_TRUE(n) << n.error().text();
    EXPECT_EQ(*n, 4);
}

TEST(Reads, EverythingViewAndQuickCheck) {
    TestLibrary lib;
    auto id = read_everything_view_id(lib.db());
    ASSERT_TRUE(id) << id.error().text();
    EXPECT_GT(*id, 0);
    EXPECT_EQ(*run_quick_check(lib.db()), "ok");
    run(lib.db(), "UPDATE views SET everything = 0;");
    auto none = read_everything_view_id(lib.db());
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().is_no_rows());
}

TEST(Reads, ACopyNeverOverwritesAFile) {
    TestLibrary lib;
    const auto target = lib.dir() / "copy.db";
    std::ofstream(target) << "keep me";
    auto r = copy_database_to(lib.db(), target);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), SqlErrorKind::Sqlite);
    EXPECT_EQ(read_file_bytes(target), "keep me");
    const auto fresh = lib.dir() / "fresh.db";
    ASSERT_TRUE(copy_database_to(lib.db(), fresh));
    auto conn = Connection::open(fresh.string());
    EXPECT_EQ(*read_pragma(*conn, "user_version", first_u32), 72u);
}

}  // namespace
}  // namespace vz::store
