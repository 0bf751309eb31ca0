#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "vz-core/clock.h"
#include "vz-log/log.h"
#include "vz-log/tests/helpers.h"

namespace vz::log {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr std::int64_t kMarch14Noon = 1'741'953'600'000;  // 2025-03-14T12:00:00Z
constexpr std::int64_t kDayMs = 86'400'000;

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

// The output of a shell command.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 65536> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        out.append(buffer.data(), n);
    ::pclose(pipe);
    return out;
}

// The creation time the file system gives a file (its change time where it
// keeps none).
std::int64_t created_ns(const fs::path& path) {
    struct statx st {};
    ::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &st);
    const auto& t = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
    return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

// Returns once a file made now gets a later creation time than `path` (file
// system clocks tick coarsely), so that creation order is observable.
void wait_until_created_after(const fs::path& path) {
    fs::path probe = path.parent_path() / ".probe";
    while (true) {
        write_file(probe, "");
        bool later = created_ns(probe) > created_ns(path);
        fs::remove(probe);
        if (later) return;
    }
}

TEST(NewestLogFile, PicksTheLastDatedName) {
    TempDir dir;
    write_file(dir.path() / "vinzel.log.2025-03-13", "a\n");
    write_file(dir.path() / "vinzel.log.2025-03-14", "b\n");
    write_file(dir.path() / "zzz-other.txt", "c\n");
    write_file(dir.path() / "notes", "d\n");
    EXPECT_EQ(newest_log_file(dir.path()), dir.path() / "vinzel.log.2025-03-14");
    EXPECT_EQ(list_logs(dir.path(), 300), std::vector<std::string>{"b"});
}

TEST(NewestLogFile, NoneForEmptyMissingOrUnrelatedFolders) {
    TempDir dir;
    EXPECT_EQ(newest_log_file(dir.path()), std::nullopt);
    EXPECT_TRUE(list_logs(dir.path(), 300).empty());
    write_file(dir.path() / "other.log", "x\n");
    EXPECT_EQ(newest_log_file(dir.path()), std::nullopt);
    EXPECT_EQ(newest_log_file(dir.path() / "missing"), std::nullopt);
    EXPECT_TRUE(list_logs(dir.path() / "missing", 300).empty());
    // A file given as the folder.
    EXPECT_EQ(newest_log_file(dir.path() / "other.log"), std::nullopt);
}

TEST(ListLogs, GivesTheLastLinesInFileOrder) {
    TempDir dir;
    write_file(dir.path() / "vinzel.log.2025-03-14", "one\ntwo\nthree\n");
    EXPECT_EQ(list_logs(dir.path(), 300), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(list_logs(dir.path(), 2), (std::vector<std::string>{"two", "three"}));
    EXPECT_EQ(list_logs(dir.path(), 3), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_TRUE(list_logs(dir.path(), 0).empty());
}

TEST(ListLogs, LineEndings) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\r\nb\r", {"a", "b\r"}},
        {"a\rb\n", {"a\rb"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"\n", {""}},
        {"", {}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir.path() / "vinzel.log.2025-03-14", c.bytes);
        EXPECT_EQ(list_logs(dir.path(), 300), c.lines) << c.bytes;
    }
}

TEST(ListLogs, TextThatIsNotUtfEightGivesNothing) {
    TempDir dir;
    write_file(dir.path() / "vinzel.log.2025-03-14", "good\nbad \xff byte\nlast\n");
    EXPECT_TRUE(list_logs(dir.path(), 300).empty());
}

TEST(ListLogs, ACharacterCutAtTheEndIsLeftOut) {
    // The writer may be half-way through a line when the view reads.
    TempDir dir;
    write_file(dir.path() / "vinzel.log.2025-03-14", "first\nsecond \xe2\x82");
    EXPECT_EQ(list_logs(dir.path(), 300), (std::vector<std::string>{"first", "second "}));
}

// A file over 4 MiB whose cut point falls inside a three-byte character.
TEST(ListLogs, ReadsOnlyTheLastFourMebibytesAndDropsThePartialLine) {
    TempDir dir;
    fs::path file = dir.path() / "vinzel.log.2025-03-14";
    std::string text;
    for (int i = 0; text.size() < 5u * 1024 * 1024; ++i) {
        text += "2025-03-14T00:00:00.000000Z  INFO vz_x: line " + std::to_string(i) + " €€€€\n";
    }
    // Lengthen the last line so that the cut lands just after the first byte
    // of a "€" (E2 82 AC).
    std::size_t euro = text.find("\xe2\x82\xac", text.size() - kTailBytes);
    text.insert(text.size() - 1, std::string(euro + 1 - (text.size() - kTailBytes), 'z'));
    ASSERT_EQ(static_cast<unsigned char>(text[text.size() - kTailBytes - 1]), 0xE2);
    write_file(file, text);

    std::vector<std::string> lines = list_logs(dir.path(), 1'000'000);
    ASSERT_FALSE(lines.empty());
    std::size_t first_full = text.find('\n', text.size() - kTailBytes) + 1;
    std::vector<std::string> expected = testing::split_lines(text.substr(first_full));
    EXPECT_EQ(lines, expected);

    // coreutils' tail judges the same tail: the last 4 MiB, the first line dropped.
    std::string judged = run("tail -c " + std::to_string(kTailBytes) + " '" + file.string() +
                             "' | tail -n +2 | tail -n 300");
    ASSERT_FALSE(judged.empty()) << "tail did not run";
    std::vector<std::string> last300 = list_logs(dir.path(), 300);
    EXPECT_EQ(last300, testing::split_lines(judged));
    EXPECT_EQ(last300.size(), 300u);
}

TEST(ListLogs, AtExactlyFourMebibytesNothingIsDropped) {
    TempDir dir;
    std::string text = "first\n";
    text += std::string(kTailBytes - text.size() - 5, 'y') + "\nend\n";
    ASSERT_EQ(text.size(), kTailBytes);
    write_file(dir.path() / "vinzel.log.2025-03-14", text);
    std::vector<std::string> lines = list_logs(dir.path(), 300);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "first");
    EXPECT_EQ(lines.back(), "end");
}

TEST(DailyFile, OpensTodaysFileForAppending) {
    core::TestClock clock(kMarch14Noon);
    TempDir dir;
    write_file(dir.path() / "vinzel.log.2025-03-14", "earlier\n");
    {
        auto file = DailyFile::open(dir.path());
        ASSERT_TRUE(file.has_value());
        (*file)->write("later\n", utc_day(kMarch14Noon));
    }
    EXPECT_EQ(read_file(dir.path() / "vinzel.log.2025-03-14"), "earlier\nlater\n");
}

TEST(DailyFile, MovesToTheNextDaysFileAtUtcMidnight) {
    core::TestClock clock(kMarch14Noon);
    TempDir dir;
    auto file = DailyFile::open(dir.path());
    ASSERT_TRUE(file.has_value());
    (*file)->write("noon\n", utc_day(kMarch14Noon));
    (*file)->write("last\n", utc_day(kMarch14Noon + 12 * 3'600'000 - 1));
    (*file)->write("midnight\n", utc_day(kMarch14Noon + 12 * 3'600'000));
    // A clock set back does not go back to an older file.
    (*file)->write("late\n", utc_day(kMarch14Noon));
    file->reset();
    EXPECT_EQ(read_file(dir.path() / "vinzel.log.2025-03-14"), "noon\nlast\n");
    EXPECT_EQ(read_file(dir.path() / "vinzel.log.2025-03-15"), "midnight\nlate\n");
}

TEST(DailyFile, ANextDayThatCannotBeOpenedKeepsTheLinesInTheOpenFile) {
    core::TestClock clock(kMarch14Noon);
    TempDir dir;
    fs::create_directory(dir.path() / "vinzel.log.2025-03-15");
    auto file = DailyFile::open(dir.path());
    ASSERT_TRUE(file.has_value());
    testing::StderrCapture err;
    (*file)->write("next day\n", utc_day(kMarch14Noon + kDayMs));
    (*file)->write("again\n", utc_day(kMarch14Noon + kDayMs));
    EXPECT_EQ(err.take(), "vinzel: cannot log to " + dir.path().string() + ": Is a directory\n");
    EXPECT_EQ(read_file(dir.path() / "vinzel.log.2025-03-14"), "next day\nagain\n");
}

TEST(DailyFile, CannotBeOpenedWhereTodaysNameIsAFolder) {
    core::TestClock clock(kMarch14Noon);
    TempDir dir;
    fs::create_directory(dir.path() / "vinzel.log.2025-03-14");
    auto file = DailyFile::open(dir.path());
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error(), std::errc::is_a_directory);
}

TEST(Retention, StartUpKeepsSixOldFilesAndLeavesOtherNamesAlone) {
    core::TestClock clock(kMarch14Noon);
    TempDir dir;
    // Nine old daily files, created oldest first.
    for (int day = 1; day <= 9; ++day) {
        write_file(dir.path() / log_file_name(utc_day(kMarch14Noon) - 10 + day), "old\n");
    }
    for (const char* other : {"vinzel.log", "vinzel.log.2025-03-01.gz", "notes.txt"}) {
        write_file(dir.path() / other, "keep\n");
    }
    auto file = DailyFile::open(dir.path());
    ASSERT_TRUE(file.has_value());
    std::set<std::string> expected = {"vinzel.log",
                                      "vinzel.log.2025-03-01.gz",
                                      "notes.txt",
                                      "vinzel.log.2025-03-08",
                                      "vinzel.log.2025-03-09",
                                      "vinzel.log.2025-03-10",
                                      "vinzel.log.2025-03-11",
                                      "vinzel.log.2025-03-12",
                                      "vinzel.log.2025-03-13",
                                      "vinzel.log.2025-03-14"};
    EXPECT_EQ(names_in(dir.path()), expected);
}

TEST(Retention, TheEighthDayDeletesTheFirstDaysFile) {
    core::TestClock clock(kMarch14Noon);
    TempDir dir;
    auto file = DailyFile::open(dir.path());
    ASSERT_TRUE(file.has_value());
    for (int day = 0; day < 7; ++day) {
        (*file)->write("day\n", utc_day(kMarch14Noon + day * kDayMs));
    }
    EXPECT_EQ(names_in(dir.path()).size(), 7u);
    EXPECT_TRUE(fs::exists(dir.path() / "vinzel.log.2025-03-14"));
    (*file)->write("eighth\n", utc_day(kMarch14Noon + 7 * kDayMs));
    std::set<std::string> expected = {"vinzel.log.2025-03-15", "vinzel.log.2025-03-16",
                                      "vinzel.log.2025-03-17", "vinzel.log.2025-03-18",
                                      "vinzel.log.2025-03-19", "vinzel.log.2025-03-20",
                                      "vinzel.log.2025-03-21"};
    EXPECT_EQ(names_in(dir.path()), expected);
    EXPECT_EQ(read_file(dir.path() / "vinzel.log.2025-03-21"), "eighth\n");
}

TEST(Retention, OldestMeansFirstCreatedNotLowestDate) {
    core::TestClock clock(kMarch14Noon);
    TempDir dir;
    // A file of a later date made first (the clock was wrong then) goes first.
    write_file(dir.path() / "vinzel.log.2025-03-30", "made first\n");
    wait_until_created_after(dir.path() / "vinzel.log.2025-03-30");
    for (int day = 1; day <= 6; ++day) {
        write_file(dir.path() / log_file_name(utc_day(kMarch14Noon) - 7 + day), "old\n");
    }
    auto file = DailyFile::open(dir.path());
    ASSERT_TRUE(file.has_value());
    auto names = names_in(dir.path());
    EXPECT_EQ(names.size(), 7u);
    EXPECT_FALSE(names.contains("vinzel.log.2025-03-30"));
    EXPECT_TRUE(names.contains("vinzel.log.2025-03-08"));
}

}  // namespace
}  // namespace vz::log
