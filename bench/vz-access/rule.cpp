// The access check every API request makes: caller_access over a household
// of 12 people and 40 devices, and one change rule.
#include <benchmark/benchmark.h>

#include "vz-access/rule.h"

namespace {

using namespace vz::access;

constexpr std::int64_t kNow = 1'700'000'000'000;

AccessList household() {
    AccessList list;
    for (std::int64_t id = 1; id <= 12; ++id) {
        PersonEntry p;
        p.id = id;
        p.level = id == 1 ? Level::Owner : id <= 3 ? Level::Administrator : Level::Listener;
        p.views = id % 2 ? Views::whole_library() : Views::list({10, 11, 12});
        p.switches = Switches::all();
        list.people.push_back(p);
        list.removal_numbers.emplace_back(id, 0);
    }
    for (std::int64_t id = 100; id < 140; ++id) {
        DeviceEntry d;
        d.id = id;
        d.key = DeviceKey{};
        (*d.key)[0] = static_cast<std::uint8_t>(id);
        if (id % 4 == 0) {
            d.who = PickList{{4, 5, 6, 7, 8, 9, 10, 11}};
            d.songs = Songs::Play;
            d.listener = ListenerEntry{9, kNow, kNow, std::nullopt};
        } else {
            d.who = PersonalDevice{1 + id % 12, false, false};
        }
        list.devices.push_back(d);
    }
    return list;
}

void BM_CallerAccessPersonalDevice(benchmark::State& state) {
    AccessList list = household();
    CallerIdentity caller = CallerIdentity::device(139, Connection::DeviceApp);
    for (auto _ : state) {
        auto access = caller_access(&list, caller, kNow, std::nullopt);
        benchmark::DoNotOptimize(access);
    }
}
BENCHMARK(BM_CallerAccessPersonalDevice);

void BM_CallerAccessSharedDevice(benchmark::State& state) {
    AccessList list = household();
    CallerIdentity caller = CallerIdentity::device(136, Connection::DeviceApp);
    for (auto _ : state) {
        auto access = caller_access(&list, caller, kNow, std::nullopt);
        benchmark::DoNotOptimize(access);
    }
}
BENCHMARK(BM_CallerAccessSharedDevice);

void BM_CheckAddDevice(benchmark::State& state) {
    AccessList list = household();
    CallerIdentity caller = CallerIdentity::window();
    DeviceKey key{};
    key.fill(0xEE);
    AccessAction action = AccessAction::add_device(5, 0, key);
    for (auto _ : state) {
        auto refusal = check_access_rule(&list, caller, action, kNow);
        benchmark::DoNotOptimize(refusal);
    }
}
BENCHMARK(BM_CheckAddDevice);

}  // namespace

BENCHMARK_MAIN();
