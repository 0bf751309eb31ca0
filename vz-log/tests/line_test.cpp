#include <gtest/gtest.h>

#include <string>

#include "vz-core/clock.h"
#include "vz-log/log.h"

namespace vz::log {
namespace {

constexpr std::int64_t kMarch14 = 1'741'944'612'123'456;  // 2025-03-14T09:30:12.123456Z

TEST(Line, TimesAreUtcWithMicroseconds) {
    struct Case {
        std::int64_t us;
        const char* text;
    };
    const Case cases[] = {
        {0, "1970-01-01T00:00:00.000000Z"},
        {kMarch14, "2025-03-14T09:30:12.123456Z"},
        {1'709'164'800'000'000, "2024-02-29T00:00:00.000000Z"},
        {1'741'996'799'999'999, "2025-03-14T23:59:59.999999Z"},
        {-1, "1969-12-31T23:59:59.999999Z"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_utc_micros(c.us), c.text) << c.us;
}

TEST(Line, LevelsAreRightAlignedCapitals) {
    EXPECT_EQ(level_label(Level::Error), "ERROR");
    EXPECT_EQ(level_label(Level::Warn), " WARN");
    EXPECT_EQ(level_label(Level::Info), " INFO");
    EXPECT_EQ(level_label(Level::Debug), "DEBUG");
    EXPECT_EQ(level_label(Level::Trace), "TRACE");
}

TEST(Line, EventLineForm) {
    EXPECT_EQ(format_line(kMarch14, Level::Warn, "", "vz_store::jobs", "job started",
                          {{"job", 42}, {"kind", "scan"}, {"fast", true}, {"left", -3}}),
              "2025-03-14T09:30:12.123456Z  WARN vz_store::jobs: job started job=42 "
              "kind=\"scan\" fast=true left=-3\n");
    EXPECT_EQ(format_line(kMarch14, Level::Error, "run{id=5}:stage:", "vz_x", "failed", {}),
              "2025-03-14T09:30:12.123456Z ERROR run{id=5}:stage: vz_x: failed\n");
    EXPECT_EQ(format_line(kMarch14, Level::Info, "", "vz_x", "", {{"n", 1U}}),
              "2025-03-14T09:30:12.123456Z  INFO vz_x: n=1\n");
}

TEST(Line, AnEventIsAlwaysOneLineOfValidText) {
    // A name someone typed must not be able to start a line of its own.
    std::string line =
        format_line(kMarch14, Level::Info, "", "vz_x", "bad\nname\r\x01 tab\there \xff end",
                    {{"path", "a\"b\\c\nd\xc3"}});
    EXPECT_EQ(line,
              "2025-03-14T09:30:12.123456Z  INFO vz_x: bad\\nname\\r\\u{1} tab\there \xEF\xBF\xBD "
              "end path=\"a\\\"b\\\\c\\nd\xEF\xBF\xBD\"\n");
    EXPECT_EQ(line.find('\n'), line.size() - 1);
}

TEST(Line, EachIllFormedPieceBecomesOneReplacementCharacter) {
    // As Python's decode('utf-8', 'replace') does: a cut "€" is one piece, a
    // surrogate's three bytes are three.
    EXPECT_EQ(format_line(kMarch14, Level::Info, "", "vz_x",
                          "a\xe2\x82x\xed\xa0\x80"
                          "b",
                          {}),
              "2025-03-14T09:30:12.123456Z  INFO vz_x: a\xEF\xBF\xBDx"
              "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
              "b\n");
}

TEST(Line, UtfEightTextIsKept) {
    EXPECT_EQ(format_line(kMarch14, Level::Info, "", "vz_x", "Café – “Zoë”", {{"t", "日本"}}),
              "2025-03-14T09:30:12.123456Z  INFO vz_x: Café – “Zoë” t=\"日本\"\n");
}

TEST(Line, DaysAndFileNamesFollowUtcMidnight) {
    EXPECT_EQ(log_file_name(utc_day(1'741'996'799'999)), "vinzel.log.2025-03-14");
    EXPECT_EQ(log_file_name(utc_day(1'741'996'800'000)), "vinzel.log.2025-03-15");
    EXPECT_EQ(log_file_name(utc_day(0)), "vinzel.log.1970-01-01");
    EXPECT_EQ(log_file_name(utc_day(1'709'164'800'000)), "vinzel.log.2024-02-29");
}

TEST(Line, EventTimeFollowsTheProgramClock) {
    core::TestClock clock(1'741'944'612'123);
    EXPECT_EQ(event_time_us(), 1'741'944'612'123'000);
    clock.advance_ms(86'400'000);
    EXPECT_EQ(format_utc_micros(event_time_us()), "2025-03-15T09:30:12.123000Z");
}

}  // namespace
}  // namespace vz::log
