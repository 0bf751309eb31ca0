// Reading and writing the group's wire messages: every member reads an event or a
// timeline message for each change of the group's playback, and each status report.
#include <benchmark/benchmark.h>

#include "vz-records/group.h"

namespace {

using namespace vz::records::group;

Msg timeline_msg() {
    Timeline t;
    t.group = 42;
    t.generation = 1234;
    for (std::uint64_t i = 0; i < 200; ++i) t.queue.push_back(1000 + i);
    t.current = Current{1050, 4'410'000, 1'700'000'000'123'456};
    t.playing = true;
    t.rate = 1.0;
    t.frame_rate = 44100;
    return Msg{TimelineMsg{t}};
}

Msg status_msg() {
    Report r{150,  -3.5f, 2000, 300, 900, HeardAt{1050, 12'000'000, 1'700'000'000'000'000},
             -120, 4000};
    return Msg{StatusMsg{Status::in_step, false, r}};
}

void BM_WriteTimeline(benchmark::State& state) {
    Msg m = timeline_msg();
    for (auto _ : state) benchmark::DoNotOptimize(write_group_msg(m));
}
BENCHMARK(BM_WriteTimeline);

void BM_ReadTimeline(benchmark::State& state) {
    std::string body = *write_group_msg(timeline_msg());
    for (auto _ : state) benchmark::DoNotOptimize(parse_group_msg(6, body));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ReadTimeline);

void BM_ReadStatus(benchmark::State& state) {
    std::string body = *write_group_msg(status_msg());
    for (auto _ : state) benchmark::DoNotOptimize(parse_group_msg(12, body));
}
BENCHMARK(BM_ReadStatus);

void BM_ReadEventTagLast(benchmark::State& state) {
    std::string body =
        R"({"event":{"generation":9,"frame":441000,"at_group_us":1700000000123456,"event":"seek"},"msg":"event"})";
    for (auto _ : state) benchmark::DoNotOptimize(parse_group_msg(5, body));
}
BENCHMARK(BM_ReadEventTagLast);

}  // namespace

BENCHMARK_MAIN();
