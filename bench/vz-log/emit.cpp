// Emitting events from several threads while the log file's writer hangs (as
// on a stalled disk): the emitting threads keep going and the lines the
// queue cannot hold are dropped. For comparison, the same events while the
// writer keeps up (its sink throws the lines away), and events the filter
// leaves out.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "vz-log/log.h"

namespace {

// A sink that hangs while `stalled` is set and otherwise discards the lines.
struct Stall {
    std::mutex mutex;
    std::condition_variable changed;
    bool stalled = false;
};

Stall g_stall;

void set_stalled(bool stalled) {
    {
        std::lock_guard lock(g_stall.mutex);
        g_stall.stalled = stalled;
    }
    g_stall.changed.notify_all();
}

class StallableSink : public vz::log::LineSink {
  public:
    void write(std::string_view, std::int64_t) override {
        std::unique_lock lock(g_stall.mutex);
        g_stall.changed.wait(lock, [] { return !g_stall.stalled; });
    }
};

std::shared_ptr<vz::log::QueuedWriter> g_writer;

constexpr vz::log::Target kLog{"vz_play::output::device"};

void emit_events(benchmark::State& state) {
    std::uint64_t dropped_before = g_writer->dropped();
    std::int64_t i = 0;
    for (auto _ : state) {
        kLog.info("buffer written", {{"frames", i}, {"device", "hw:0,0"}, {"late", false}});
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        state.counters["dropped"] = static_cast<double>(g_writer->dropped() - dropped_before);
    }
}

void BM_EmitWhileWriterKeepsUp(benchmark::State& state) {
    emit_events(state);
}
BENCHMARK(BM_EmitWhileWriterKeepsUp)->Threads(1)->Threads(8)->UseRealTime();

void BM_EmitWithStalledWriter(benchmark::State& state) {
    if (state.thread_index() == 0) set_stalled(true);
    emit_events(state);
    if (state.thread_index() == 0) set_stalled(false);
}
BENCHMARK(BM_EmitWithStalledWriter)->Threads(1)->Threads(8)->UseRealTime();

void BM_EmitFilteredOut(benchmark::State& state) {
    constexpr vz::log::Target other{"hyper::client"};
    for (auto _ : state) other.debug("not written", {{"n", 1}});
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmitFilteredOut)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    auto installed = vz::log::install(*vz::log::Filter::parse(vz::log::kDefaultFilter),
                                      std::make_unique<StallableSink>(), false);
    g_writer = installed.writer;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    set_stalled(false);
    g_writer->stop();
    return 0;
}
