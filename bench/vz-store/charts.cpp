// The weekly chart history of a household's library: loading the whole
// history at once (about 3,400 weeks of 100 entries, as a first sync does),
// loading one week again, and the reads of the chart screens over it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vz-store/charts.h"
#include "vz-store/library.h"

namespace {

using namespace vz::store;

constexpr int kWeeks = 3'400;
constexpr int kRanks = 100;

std::filesystem::path make_temp_dir() {
    std::string pattern = "/tmp/vz-store-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

std::string date_of(int week) {
    // Weeks 7 days apart from 1958-08-04; the text is only compared as text.
    const int day = week * 7;
    return fmt::format("{:04}-{:02}-{:02}", 1958 + day / 364, 1 + (day % 364) / 28 % 12,
                       1 + day % 28);
}

// Songs stay about ten weeks on the chart: entry r of week w is song
// (w / 10) * 100 + r, so 34,000 songs in all.
std::vector<ChartWeekInput> history() {
    std::vector<ChartWeekInput> weeks;
    weeks.reserve(kWeeks);
    for (int w = 0; w < kWeeks; ++w) {
        ChartWeekInput week{date_of(w), {}};
        for (int r = 1; r <= kRanks; ++r) {
            const int song = (w / 10) * kRanks + r;
            week.entries.push_back(ChartEntryInput{
                fmt::format("Song {}", song), fmt::format("Artist {}", song % 5'000), std::nullopt,
                static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(r), 1});
        }
        weeks.push_back(std::move(week));
    }
    return weeks;
}

struct Library {
    std::filesystem::path dir = make_temp_dir();
    Db db;
    Library() : db(std::move(*lock_and_open_library(dir / "library.db"))) {}
    ~Library() {
        db = Db(Connection(), std::nullopt);
        std::filesystem::remove_all(dir);
    }
};

template <class F>
void must(const F& result, benchmark::State& state) {
    if (!result) state.SkipWithError(result.error().text().c_str());
}

void BM_LoadWholeHistory(benchmark::State& state) {
    const auto weeks = history();
    for (auto _ : state) {
        state.PauseTiming();
        {
            Library lib;
            state.ResumeTiming();
            must(write_transaction(lib.db, [&](Db& d) { return load_chart_weeks(d, weeks); }),
                 state);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kWeeks * kRanks);
}
BENCHMARK(BM_LoadWholeHistory)->Unit(benchmark::kMillisecond)->Iterations(2);

struct LoadedLibrary : Library {
    LoadedLibrary() {
        const auto weeks = history();
        (void)write_transaction(db, [&](Db& d) { return load_chart_weeks(d, weeks); });
    }
};

void BM_ReloadOneWeek(benchmark::State& state) {
    LoadedLibrary lib;
    auto weeks = history();
    const std::vector<ChartWeekInput> one = {weeks[kWeeks / 2]};
    for (auto _ : state) {
        must(write_transaction(lib.db, [&](Db& d) { return load_chart_weeks(d, one); }), state);
    }
}
BENCHMARK(BM_ReloadOneWeek)->Unit(benchmark::kMillisecond);

void BM_ReadsOfTheChartScreens(benchmark::State& state) {
    LoadedLibrary lib;
    const auto dates = *list_chart_week_dates(lib.db);
    std::size_t at = 0;
    for (auto _ : state) {
        const auto& date = dates[at++ % dates.size()];
        must(list_chart_week(lib.db, date), state);
        must(nearest_chart_week(lib.db, date), state);
        must(list_period_top_songs(lib.db, date, dates[std::min(at + 52, dates.size() - 1)]),
             state);
    }
}
BENCHMARK(BM_ReadsOfTheChartScreens)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
