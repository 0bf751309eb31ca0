// The call entry on a fresh library: whole calls of this computer's app
// ("status", a small read, "library.identity") from 1 and 8 threads, and the
// entry's parts (resolving the caller, the access check, the dispatch) alone.

#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "vz-api/access_check.h"
#include "vz-api/api.h"
#include "vz-api/call.h"
#include "vz-api/dispatch.h"
#include "vz-store/library.h"
#include "vz-store/statement.h"

namespace {

using namespace vz;

struct Library {
    std::filesystem::path dir;
    std::shared_ptr<api::Api> api;

    Library() {
        // To compare: SQLite's memory statistics take a global mutex on
        // every allocation.
        if (std::getenv("VZ_BENCH_NO_MEMSTATUS") != nullptr) {
            sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        }
        dir =
            std::filesystem::temp_directory_path() / ("vz-bench-api-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        auto db = store::lock_and_open_library(dir / "library.db");
        if (!db) throw std::runtime_error(db.error().text());
        auto opened = api::Api::open(std::move(*db));
        if (!opened) throw std::runtime_error(opened.error().message);
        api = *opened;
        // A small read: one query on a pooled read connection.
        api->handlers().add(
            "revision",
            [](api::Api& a, const api::Caller&, std::string_view,
               const json::JsonValue&) -> api::CallResult {
                auto read = a.read();
                if (!read) return std::unexpected(read.error());
                auto n = store::query_one(
                    read->db(), "SELECT count(*) FROM jobs", {},
                    [](const store::Row& row) { return store::sql_column_i64(row, 0); },
                    store::Prepare::Cached);
                if (!n) return std::unexpected(api::api_error_from_sql(n.error()));
                json::JsonValue out = json::JsonValue::object();
                out.set("jobs", *n);
                return out;
            });
    }
    ~Library() {
        api.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Library& library() {
    static Library lib;
    return lib;
}

void call_local(benchmark::State& state, std::string_view method) {
    api::Api& a = *library().api;
    json::JsonValue params = json::JsonValue::object();
    for (auto _ : state) {
        auto r = api::call_api_local(a, method, params);
        if (!r) state.SkipWithError(r.error().message.c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Status(benchmark::State& state) {
    call_local(state, "status");
}
void BM_SmallRead(benchmark::State& state) {
    call_local(state, "revision");
}
void BM_LibraryIdentity(benchmark::State& state) {
    call_local(state, "library.identity");
}

// The entry's parts.
void BM_ResolveLocalCaller(benchmark::State& state) {
    api::Api& a = *library().api;
    for (auto _ : state) {
        api::Caller c = a.local_caller();
        benchmark::DoNotOptimize(c);
    }
}

void BM_CallApiWithCaller(benchmark::State& state) {
    api::Api& a = *library().api;
    api::Caller c = a.local_caller();
    json::JsonValue params = json::JsonValue::object();
    for (auto _ : state) {
        auto r = api::call_api(a, c, "library.identity", params);
        benchmark::DoNotOptimize(r);
    }
}

void BM_CheckAccess(benchmark::State& state) {
    api::Caller c = library().api->local_caller();
    json::JsonValue params = json::JsonValue::object();
    for (auto _ : state) {
        auto r = api::check_access(c, "library.identity", params);
        benchmark::DoNotOptimize(r);
    }
}

void BM_Dispatch(benchmark::State& state) {
    api::Api& a = *library().api;
    api::Caller c = a.local_caller();
    json::JsonValue params = json::JsonValue::object();
    for (auto _ : state) {
        auto r = api::dispatch_method(a, c, "library.identity", params);
        benchmark::DoNotOptimize(r);
    }
}

// Threads of our own, each making its share of the calls; the wall time of
// the whole batch gives calls per second across all of them.
void parallel_calls(benchmark::State& state, std::string_view method, bool resolve) {
    api::Api& a = *library().api;
    const int threads = static_cast<int>(state.range(0));
    constexpr int kPerThread = 400;
    json::JsonValue params = json::JsonValue::object();
    api::Caller fixed = a.local_caller();
    for (auto _ : state) {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&] {
                for (int i = 0; i < kPerThread; ++i) {
                    auto r = resolve ? api::call_api_local(a, method, params)
                                     : api::call_api(a, fixed, method, params);
                    benchmark::DoNotOptimize(r);
                }
            });
        }
        for (auto& t : pool) t.join();
    }
    state.SetItemsProcessed(state.iterations() * threads * kPerThread);
}

void BM_ParallelStatus(benchmark::State& state) {
    parallel_calls(state, "status", true);
}
void BM_ParallelSmallRead(benchmark::State& state) {
    parallel_calls(state, "revision", true);
}
void BM_ParallelIdentity(benchmark::State& state) {
    parallel_calls(state, "library.identity", true);
}
void BM_ParallelIdentityResolvedCaller(benchmark::State& state) {
    parallel_calls(state, "library.identity", false);
}

BENCHMARK(BM_ParallelStatus)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParallelSmallRead)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParallelIdentity)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParallelIdentityResolvedCaller)
    ->Arg(1)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Status)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_SmallRead)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_LibraryIdentity)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_ResolveLocalCaller)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_CallApiWithCaller)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_CheckAccess);
BENCHMARK(BM_Dispatch);

}  // namespace

BENCHMARK_MAIN();
