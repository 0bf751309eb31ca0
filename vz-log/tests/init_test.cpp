#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "vz-core/clock.h"
#include "vz-log/log.h"
#include "vz-log/tests/helpers.h"

namespace vz::log {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedVzLog;
using testing::StderrCapture;
using testing::TempDir;
using testing::write_file;

constexpr std::int64_t kMarch14Noon = 1'741'953'600'000;  // 2025-03-14T12:00:00Z
constexpr const char* kStamp = "2025-03-14T12:00:00.000000Z";

class InitLogging : public ::testing::Test {
  protected:
    void TearDown() override { detail::reset_for_tests(); }

    // One event of each kind the filter tells apart.
    static void emit_sample() {
        debug("vz_store::jobs", "own debug", {{"job", 7}});
        trace("vz_store::jobs", "own trace");
        debug("hyper::client", "foreign debug");
        info("hyper::client", "foreign info");
        info("vz_play::output::device", "opened", {{"device", "hw:0"}});
        warn("vz_x", "careful");
        error("other", "broken");
    }

    std::string line(const std::string& rest) const {
        return std::string(kStamp) + " " + rest + "\n";
    }
};

TEST_F(InitLogging, DefaultFilterFileAndEchoedWarnings) {
    ScopedVzLog env(std::nullopt);
    core::TestClock clock(kMarch14Noon);
    TempDir dir;
    fs::path logs = dir.path() / "data" / "logs";  // parents are made too
    StderrCapture err;
    {
        std::optional<LogGuard> guard = init_logging(logs, true);
        ASSERT_TRUE(guard.has_value());
        emit_sample();
    }
    std::string echoed = err.take();
    std::string warn_and_error = line(" WARN vz_x: careful") + line("ERROR other: broken");
    EXPECT_EQ(read_file(logs / "vinzel.log.2025-03-14"),
              line("DEBUG vz_store::jobs: own debug job=7") +
                  line(" INFO hyper::client: foreign info") +
                  line(" INFO vz_play::output::device: opened device=\"hw:0\"") + warn_and_error);
    EXPECT_EQ(echoed, warn_and_error);
    EXPECT_EQ(list_logs(logs, 2),
              (std::vector<std::string>{kStamp + std::string("  WARN vz_x: careful"),
                                        kStamp + std::string(" ERROR other: broken")}));
}

TEST_F(InitLogging, InvalidVzLogGivesTheDefaultFilter) {
    ScopedVzLog env("info,vz_store=loud");
    core::TestClock clock(kMarch14Noon);
    TempDir dir;
    StderrCapture err;
    {
        auto guard = init_logging(dir.path(), true);
        ASSERT_TRUE(guard.has_value());
        emit_sample();
    }
    std::string file = read_file(dir.path() / "vinzel.log.2025-03-14");
    EXPECT_NE(file.find("own debug"), std::string::npos);
    EXPECT_EQ(file.find("own trace"), std::string::npos);
    EXPECT_EQ(file.find("foreign debug"), std::string::npos);
    EXPECT_NE(file.find("foreign info"), std::string::npos);
    // Nothing is said about the variable.
    EXPECT_EQ(err.take(), line(" WARN vz_x: careful") + line("ERROR other: broken"));
}

TEST_F(InitLogging, VzLogGovernsEveryOutput) {
    ScopedVzLog env("error,vz_store=trace");
    core::TestClock clock(kMarch14Noon);
    TempDir dir;
    StderrCapture err;
    {
        auto guard = init_logging(dir.path(), true);
        emit_sample();
    }
    EXPECT_EQ(read_file(dir.path() / "vinzel.log.2025-03-14"),
              line("DEBUG vz_store::jobs: own debug job=7") +
                  line("TRACE vz_store::jobs: own trace") + line("ERROR other: broken"));
    EXPECT_EQ(err.take(), line("ERROR other: broken"));
}

TEST_F(InitLogging, WithoutEchoWarningsGoOnlyToTheFile) {
    ScopedVzLog env(std::nullopt);
    core::TestClock clock(kMarch14Noon);
    TempDir dir;
    StderrCapture err;
    {
        auto guard = init_logging(dir.path(), false);
        ASSERT_TRUE(guard.has_value());
        warn("vz_x", "careful");
    }
    EXPECT_EQ(read_file(dir.path() / "vinzel.log.2025-03-14"), line(" WARN vz_x: careful"));
    EXPECT_EQ(err.take(), "");
}

TEST_F(InitLogging, WithoutAUsableFolderOnlyWarningsAndErrorsReachStandardError) {
    ScopedVzLog env(std::nullopt);
    core::TestClock clock(kMarch14Noon);
    TempDir dir;
    write_file(dir.path() / "a-file", "x");
    for (bool echo : {true, false}) {
        for (std::optional<fs::path> folder :
             {std::optional<fs::path>(dir.path() / "a-file" / "logs"), std::optional<fs::path>()}) {
            StderrCapture err;
            std::optional<LogGuard> guard = init_logging(folder, echo);
            EXPECT_FALSE(guard.has_value());
            emit_sample();
            // No word about the folder; the events are the only output.
            EXPECT_EQ(err.take(), line(" WARN vz_x: careful") + line("ERROR other: broken"));
            detail::reset_for_tests();
        }
    }
}

TEST_F(InitLogging, AFileThatCannotBeOpenedIsReportedOnce) {
    ScopedVzLog env(std::nullopt);
    core::TestClock clock(kMarch14Noon);
    TempDir dir;
    fs::create_directory(dir.path() / "vinzel.log.2025-03-14");
    StderrCapture err;
    std::optional<LogGuard> guard = init_logging(dir.path(), true);
    EXPECT_FALSE(guard.has_value());
    info("vz_x", "not shown");
    warn("vz_x", "shown");
    EXPECT_EQ(err.take(), "vinzel: cannot log to " + dir.path().string() + ": Is a directory\n" +
                              line(" WARN vz_x: shown"));
}

TEST_F(InitLogging, ASecondInstallationIsIgnored) {
    ScopedVzLog env(std::nullopt);
    core::TestClock clock(kMarch14Noon);
    TempDir first, second;
    StderrCapture err;
    {
        std::optional<LogGuard> guard = init_logging(first.path(), false);
        ASSERT_TRUE(guard.has_value());
        EXPECT_FALSE(init_logging(second.path(), true).has_value());
        info("vz_x", "still here");
    }
    EXPECT_EQ(read_file(first.path() / "vinzel.log.2025-03-14"), line(" INFO vz_x: still here"));
    EXPECT_FALSE(fs::exists(second.path() / "vinzel.log.2025-03-14"));
    EXPECT_EQ(err.take(), "");
}

TEST_F(InitLogging, TheFileChangesAtTheFirstEventAfterUtcMidnight) {
    ScopedVzLog env(std::nullopt);
    core::TestClock clock(1'741'996'799'000);  // 2025-03-14T23:59:59Z
    TempDir dir;
    {
        auto guard = init_logging(dir.path(), false);
        info("vz_x", "before");
        clock.advance_ms(2'000);
        info("vz_x", "after");
    }
    EXPECT_EQ(read_file(dir.path() / "vinzel.log.2025-03-14"),
              "2025-03-14T23:59:59.000000Z  INFO vz_x: before\n");
    EXPECT_EQ(read_file(dir.path() / "vinzel.log.2025-03-15"),
              "2025-03-15T00:00:01.000000Z  INFO vz_x: after\n");
}

TEST_F(InitLogging, SpansNameThemselvesBeforeTheTarget) {
    ScopedVzLog env(std::nullopt);
    core::TestClock clock(kMarch14Noon);
    TempDir dir;
    {
        auto guard = init_logging(dir.path(), false);
        {
            Span job("job", {{"id", 5}, {"kind", "scan"}});
            Span stage("stage");
            info("vz_x", "inside");
        }
        info("vz_x", "outside");
    }
    EXPECT_EQ(
        read_file(dir.path() / "vinzel.log.2025-03-14"),
        line(" INFO job{id=5 kind=\"scan\"}:stage: vz_x: inside") + line(" INFO vz_x: outside"));
}

TEST_F(InitLogging, EnabledTellsWhetherAnEventWouldBeWritten) {
    ScopedVzLog env(std::nullopt);
    EXPECT_FALSE(enabled(Level::Error, "vz_x"));  // nothing installed yet
    {
        auto guard = init_logging(std::nullopt, true);
        // Only standard error, which takes warnings and errors.
        EXPECT_TRUE(enabled(Level::Warn, "vz_x"));
        EXPECT_FALSE(enabled(Level::Info, "vz_x"));
    }
    detail::reset_for_tests();
    TempDir dir;
    auto guard = init_logging(dir.path(), true);
    EXPECT_TRUE(enabled(Level::Debug, "vz_x"));
    EXPECT_FALSE(enabled(Level::Debug, "other"));
    int built = 0;
    auto message = [&] {
        ++built;
        return std::string("built");
    };
    VZ_EVENT(Level::Debug, "other", message());
    VZ_EVENT(Level::Debug, "vz_x", message(), {{"n", 1}});
    EXPECT_EQ(built, 1);
}

[[gnu::noinline]] void throw_boom() {
    throw std::runtime_error("boom");
}

void throw_through_noexcept() noexcept {
    throw_boom();
}

TEST_F(InitLogging, APanicIsLoggedAndThenReportedAsUsual) {
    // Forked, not run again, so that the child writes into this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    ScopedVzLog env(std::nullopt);
    TempDir dir;
    EXPECT_DEATH(
        {
            auto guard = init_logging(dir.path(), false);
            info("vz_x", "before the panic");
            throw_through_noexcept();
        },
        "terminate called after throwing an instance of 'std::runtime_error'\n  what\\(\\):  boom");
    std::vector<std::string> lines = list_logs(dir.path(), 300);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with(" INFO vz_x: before the panic"));
    EXPECT_TRUE(lines[1].ends_with(
        " ERROR panic: terminate called after throwing an instance of 'std::runtime_error': boom"))
        << lines[1];
}

TEST_F(InitLogging, TerminateWithoutAnExceptionIsDescribed) {
    EXPECT_EQ(describe_terminate(), "terminate called without an active exception");
    try {
        throw std::logic_error("bad state");
    } catch (...) {
        EXPECT_EQ(describe_terminate(),
                  "terminate called after throwing an instance of 'std::logic_error': bad state");
    }
    try {
        throw 42;
    } catch (...) {
        EXPECT_EQ(describe_terminate(), "terminate called after throwing an instance of 'int'");
    }
}

}  // namespace
}  // namespace vz::log
