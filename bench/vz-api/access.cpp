// The access side of every call: finding a method's row, the access check,
// and resolving the caller of this computer's app and of a phone over a
// small library (the access list is read afresh for every caller).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "vz-api/access_check.h"
#include "vz-api/caller.h"
#include "vz-api/method_table.h"
#include "vz-store/access_rows.h"
#include "vz-store/devices.h"
#include "vz-store/library.h"
#include "vz-store/people.h"
#include "vz-store/settings.h"

namespace {

using namespace vz;

std::filesystem::path make_temp_dir() {
    std::string pattern = "/tmp/vz-api-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

void BM_FindEveryMethod(benchmark::State& state) {
    const auto table = api::method_table();
    for (auto _ : state) {
        for (const api::MethodRow& row : table)
            benchmark::DoNotOptimize(api::find_method(row.name));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(table.size()));
}
BENCHMARK(BM_FindEveryMethod);

void BM_CheckAccessPass(benchmark::State& state) {
    api::Caller caller = api::new_caller(api::CallerConnection::app(), 0);
    caller.decision.rights = {0, 1, 2, 3, 4, 5, 6};
    caller.decision.person = 1;
    caller.nobody_known = false;
    caller.in_app = true;
    const json::JsonValue params = json::JsonValue::object();
    for (auto _ : state) {
        benchmark::DoNotOptimize(api::check_access(caller, "browse.items", params));
    }
}
BENCHMARK(BM_CheckAccessPass);

struct Library {
    std::filesystem::path dir = make_temp_dir();
    store::Db db;
    api::CallerContext context;

    // The owner, `people` listeners with a phone each.
    explicit Library(int people) : db(*store::lock_and_open_library(dir / "library.db")) {
        for (int i = 0; i < people; ++i) {
            store::PersonSpec wanted;
            wanted.name = "Person " + std::to_string(i);
            auto person = store::add_person(db, wanted);
            if (!person) std::abort();
            std::string key(64, '0');
            std::snprintf(key.data(), key.size() + 1, "%064x", i + 1);
            if (!store::insert_device(db, store::new_device_spec(person->id, key, "Phone", 1))) {
                std::abort();
            }
        }
        context.own_device_id = *store::find_window_device_id(db);
        context.access_clock = 1'700'000'000'000;
    }
    ~Library() { std::filesystem::remove_all(dir); }
};

void BM_ResolveThisComputer(benchmark::State& state) {
    Library lib(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            api::resolve_caller(lib.db, lib.context, api::CallerConnection::app()));
    }
}
BENCHMARK(BM_ResolveThisComputer)->Arg(0)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_ResolvePhone(benchmark::State& state) {
    Library lib(static_cast<int>(state.range(0)));
    access::DeviceKey key{};
    key[31] = 1;  // the first person's phone
    const api::CallerConnection phone{.kind = api::ConnectionKind::DeviceKey, .key = key};
    for (auto _ : state) benchmark::DoNotOptimize(api::resolve_caller(lib.db, lib.context, phone));
}
BENCHMARK(BM_ResolvePhone)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// The part of resolving that reads the store.
void BM_LoadAccessList(benchmark::State& state) {
    Library lib(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(store::load_access_list(lib.db));
}
BENCHMARK(BM_LoadAccessList)->Arg(0)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
