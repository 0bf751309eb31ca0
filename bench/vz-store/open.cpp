// Opening the library: creating and migrating a new one, opening an existing
// one, and one small write transaction (WAL, synchronous NORMAL).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "vz-store/db.h"
#include "vz-store/library.h"
#include "vz-store/settings.h"

namespace {

std::filesystem::path make_temp_dir() {
    std::string pattern = "/tmp/vz-store-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

void BM_CreateAndMigrate(benchmark::State& state) {
    const auto dir = make_temp_dir();
    int n = 0;
    for (auto _ : state) {
        const auto path = dir / ("library-" + std::to_string(n++) + ".db");
        auto db = vz::store::lock_and_open_library(path);
        if (!db) state.SkipWithError(db.error().text().c_str());
        benchmark::DoNotOptimize(db);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CreateAndMigrate)->Unit(benchmark::kMillisecond);

void BM_OpenExisting(benchmark::State& state) {
    const auto dir = make_temp_dir();
    const auto path = dir / "library.db";
    { (void)vz::store::lock_and_open_library(path); }
    for (auto _ : state) {
        auto db = vz::store::lock_and_open_library(path);
        if (!db) state.SkipWithError(db.error().text().c_str());
        benchmark::DoNotOptimize(db);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_OpenExisting)->Unit(benchmark::kMillisecond);

void BM_SmallWriteTransaction(benchmark::State& state) {
    const auto dir = make_temp_dir();
    auto db = vz::store::lock_and_open_library(dir / "library.db");
    if (!db) {
        state.SkipWithError(db.error().text().c_str());
        return;
    }
    std::int64_t i = 0;
    for (auto _ : state) {
        auto r = vz::store::write_transaction(*db, [&](vz::store::Db& d) {
            return vz::store::write_setting(d, "bench.counter", std::to_string(++i));
        });
        if (!r) state.SkipWithError(r.error().text().c_str());
    }
    db = vz::store::Db(vz::store::Connection(), std::nullopt);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SmallWriteTransaction)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
