// The store's events reach the program's log with every field they carry.
#include "vz-store/store_log.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vz-log/log.h"
#include "vz-store/jobs.h"
#include "vz-store/tests/fixture.h"

namespace vz::store {
namespace {

using testing::expect_ok;
using testing::TestLibrary;

// Keeps the lines the log writer thread hands over.
class KeptLines final : public log::LineSink {
  public:
    explicit KeptLines(std::shared_ptr<std::string> out) : out_(std::move(out)) {}
    void write(std::string_view lines, std::int64_t) override { *out_ += lines; }

  private:
    std::shared_ptr<std::string> out_;
};

// Installs the program's logging into a string for one test; stop() gives
// everything written.
class LogCapture {
  public:
    LogCapture()
        : installed_(log::install(*log::Filter::parse("trace"), std::make_unique<KeptLines>(out_),
                                  false)) {
        EXPECT_TRUE(installed_.installed);
    }
    ~LogCapture() { log::detail::reset_for_tests(); }
    std::vector<std::string> stop() {
        installed_.writer->stop();
        std::vector<std::string> lines;
        std::size_t at = 0;
        while (at < out_->size()) {
            const std::size_t end = out_->find('\n', at);
            lines.push_back(out_->substr(at, end - at));
            at = end + 1;
        }
        return lines;
    }

  private:
    std::shared_ptr<std::string> out_ = std::make_shared<std::string>();
    log::Installed installed_;
};

// The line after its time and level.
std::string_view event_part(std::string_view line) {
    const std::size_t target = line.find("vz_store::");
    return target == std::string_view::npos ? line : line.substr(target);
}

TEST(StoreLog, AFailedItemKeepsItsErrorInTheLogFile) {
    TestLibrary lib;
    auto& db = lib.db();
    const std::vector<std::string> stages{"scan"};
    const auto job = expect_ok(insert_job(db, "import", "{}", stages));
    const NewJobItem items[] = {{7, 1}};
    expect_ok(insert_job_items(db, job, "scan", items));
    LogCapture capture;
    expect_ok(set_job_item_state(db, job, "scan", 7, JobItemState::Failed, "the disk is full"));
    const auto lines = capture.stop();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].find(" WARN ") != std::string::npos) << lines[0];
    EXPECT_EQ(event_part(lines[0]),
              fmt::format("vz_store::jobs: item failed job=\"{}\" stage=\"scan\" item=\"7\" "
                          "error=\"the disk is full\"",
                          job));
}

TEST(StoreLog, EveryFieldIsForwardedInOrder) {
    // Counts around the fixed forwarding, and beyond it (the rest in "more").
    struct Case {
        std::size_t fields;
        std::string tail;
    };
    auto numbered = [](std::size_t from, std::size_t to) {
        std::string s;
        for (std::size_t i = from; i < to; ++i) s += fmt::format(" f{}=\"v{}\"", i, i);
        return s;
    };
    const Case cases[] = {
        {0, ""},
        {1, numbered(0, 1)},
        {3, numbered(0, 3)},
        {4, numbered(0, 4)},
        {5, numbered(0, 5)},
        {kMaxLogFields, numbered(0, kMaxLogFields)},
        {kMaxLogFields + 1, numbered(0, kMaxLogFields - 1) +
                                fmt::format(" more=\"f{}=v{} f{}=v{}\"", kMaxLogFields - 1,
                                            kMaxLogFields - 1, kMaxLogFields, kMaxLogFields)},
    };
    for (const Case& c : cases) {
        // store_log takes a braced list; a sink-free path through the
        // default forwarding is reached with the event's fields built here.
        std::vector<std::pair<std::string, std::string>> fields;
        for (std::size_t i = 0; i < c.fields; ++i)
            fields.emplace_back(fmt::format("f{}", i), fmt::format("v{}", i));
        LogCapture capture;
        forward_store_event(LogEvent{LogLevel::Info, "vz_store::test", "event", fields});
        const auto lines = capture.stop();
        ASSERT_EQ(lines.size(), 1u) << c.fields;
        EXPECT_EQ(event_part(lines[0]), "vz_store::test: event" + c.tail) << c.fields;
    }
}

TEST(StoreLog, ASinkSeesEveryFieldAndTheLogSeesNothing) {
    LogCapture capture;
    std::vector<LogEvent> events;
    auto previous = set_store_log_sink([&](const LogEvent& e) { events.push_back(e); });
    store_log(LogLevel::Error, "vz_store::test", "four",
              {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}});
    set_store_log_sink(previous);
    EXPECT_TRUE(capture.stop().empty());
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0].fields.size(), 4u);
    EXPECT_EQ(events[0].field("d"), "4");
}

}  // namespace
}  // namespace vz::store
