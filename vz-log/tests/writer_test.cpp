#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vz-log/log.h"

namespace vz::log {
namespace {

// A sink that holds the writer thread in its first write until released, as
// a disk that hangs would.
class StalledSink : public LineSink {
  public:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
        std::string written;
        std::vector<std::int64_t> days;
    };
    explicit StalledSink(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void write(std::string_view lines, std::int64_t day) override {
        std::unique_lock lock(state_->mutex);
        state_->entered = true;
        state_->changed.notify_all();
        state_->changed.wait(lock, [&] { return state_->released; });
        state_->written += lines;
        state_->days.push_back(day);
    }

  private:
    std::shared_ptr<State> state_;
};

void wait_entered(StalledSink::State& state) {
    std::unique_lock lock(state.mutex);
    state.changed.wait(lock, [&] { return state.entered; });
}

void release(StalledSink::State& state) {
    std::lock_guard lock(state.mutex);
    state.released = true;
    state.changed.notify_all();
}

std::size_t count_lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(QueuedWriter, DropsNewLinesWhenTheQueueIsFull) {
    auto state = std::make_shared<StalledSink::State>();
    QueuedWriter writer(std::make_unique<StalledSink>(state));
    ASSERT_TRUE(writer.push("first\n", 1));
    wait_entered(*state);  // the writer thread now hangs on the disk

    std::size_t accepted = 0;
    for (int i = 0; i < 200'000; ++i)
        accepted += writer.push("line " + std::to_string(i) + "\n", 1);
    EXPECT_EQ(accepted, kQueueLines);
    EXPECT_EQ(writer.dropped(), 200'000 - kQueueLines);

    release(*state);
    writer.flush();
    // Once drained, lines are taken again.
    EXPECT_TRUE(writer.push("after\n", 1));
    writer.stop();
    EXPECT_EQ(count_lines(state->written), 1 + kQueueLines + 1);
    // The lines kept are the first ones, in order; the newest were dropped.
    EXPECT_TRUE(state->written.starts_with("first\nline 0\nline 1\n"));
    EXPECT_TRUE(state->written.ends_with("line 127999\nafter\n"));
}

TEST(QueuedWriter, StopWritesOutWhatIsQueuedAndRefusesLaterLines) {
    auto state = std::make_shared<StalledSink::State>();
    auto writer = std::make_unique<QueuedWriter>(std::make_unique<StalledSink>(state), 10);
    writer->push("a\n", 7);
    wait_entered(*state);
    writer->push("b\n", 7);
    writer->push("c\n", 8);
    std::thread releaser([&] { release(*state); });
    writer->stop();
    releaser.join();
    EXPECT_FALSE(writer->push("d\n", 8));
    EXPECT_EQ(state->written, "a\nb\nc\n");
    // Lines of different days reach the sink apart, each with its day.
    EXPECT_EQ(state->days, (std::vector<std::int64_t>{7, 7, 8}));
}

TEST(QueuedWriter, EmittingThreadsNeverWaitForAStalledFile) {
    auto state = std::make_shared<StalledSink::State>();
    Installed installed =
        install(*Filter::parse("trace"), std::make_unique<StalledSink>(state), false, kQueueLines);
    ASSERT_TRUE(installed.installed);
    info("vz_x", "first");
    wait_entered(*state);
    // Eight threads emit far more than the queue holds while the file hangs;
    // they all finish, which they could not if emitting waited for the disk.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 20'000; ++i) info("vz_x", "event", {{"thread", t}, {"i", i}});
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(installed.writer->dropped(), 8u * 20'000 - kQueueLines);
    release(*state);
    installed.writer->stop();
    EXPECT_EQ(count_lines(state->written), 1 + kQueueLines);
    detail::reset_for_tests();
}

}  // namespace
}  // namespace vz::log
