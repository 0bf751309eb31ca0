// Playlist position keys: making keys, and the store's add, move and
// undo-by-batch over a list and a log of realistic size (library in memory).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vz-store/decisions.h"
#include "vz-store/library.h"
#include "vz-store/playlists.h"
#include "vz-store/positions.h"

namespace {

using namespace vz::store;

void BM_PositionBetween(benchmark::State& state) {
    const std::string lower = "VVVVVVVVVVVV";
    const std::string upper = "VVVVVVVVVVVW";
    for (auto _ : state) benchmark::DoNotOptimize(position_between(lower, upper));
}
BENCHMARK(BM_PositionBetween);

void BM_PositionsBetween(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(positions_between(std::nullopt, std::nullopt, n));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PositionsBetween)->Arg(100)->Arg(10'000);

struct List {
    Db db;
    std::int64_t playlist = 0;
    std::vector<std::string> uids;
};

List make_list(benchmark::State& state, std::size_t entries) {
    auto db = open_library_in_memory();
    if (!db) state.SkipWithError(db.error().text().c_str());
    List list{std::move(*db), 0, {}};
    (void)execute_statement(list.db,
                            "INSERT INTO users (uid, name, kind, created_at) VALUES ('u', 'ann', "
                            "'member', 0)");
    auto p = create_playlist(list.db, last_insert_id(list.db), "Bench");
    if (!p) state.SkipWithError(p.error().text().c_str());
    list.playlist = p->id;
    std::vector<NewPlaylistEntry> add(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        add[i].title = "Song " + std::to_string(i);
        add[i].artist = "Artist";
    }
    auto uids = add_playlist_entries(list.db, list.playlist, std::nullopt, add);
    if (!uids) state.SkipWithError(uids.error().text().c_str());
    list.uids = std::move(*uids);
    return list;
}

// Moving one entry of a 1,000-entry list to the middle, back and forth.
void BM_MoveEntry(benchmark::State& state) {
    List list = make_list(state, 1'000);
    bool flip = false;
    for (auto _ : state) {
        auto r = move_playlist_entry(list.db, list.playlist, list.uids[flip ? 0 : 999],
                                     std::string_view(list.uids[500]));
        if (!r) state.SkipWithError(r.error().text().c_str());
        flip = !flip;
    }
}
BENCHMARK(BM_MoveEntry);

// Renumbering a 1,000-entry list.
void BM_Renumber(benchmark::State& state) {
    List list = make_list(state, 1'000);
    for (auto _ : state) {
        auto r = renumber_playlist_entries(list.db, list.playlist);
        if (!r) state.SkipWithError(r.error().text().c_str());
    }
}
BENCHMARK(BM_Renumber);

// Undoing a batch of 500 decisions over a log of 10,000.
void BM_UndoBatch(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto db = open_library_in_memory();
        if (!db) state.SkipWithError(db.error().text().c_str());
        (void)execute_batch(*db, "BEGIN");
        for (int i = 0; i < 10'000; ++i) {
            (void)record_decision(
                *db, "explicit", "content:" + std::to_string(i), "accept", "x", std::nullopt,
                "user", i % 20 == 0 ? std::optional<std::string_view>("B") : std::nullopt);
        }
        (void)execute_batch(*db, "COMMIT");
        state.ResumeTiming();
        auto n = write_transaction(*db, [&] { return undo_batch(*db, "B"); });
        if (!n) state.SkipWithError(n.error().text().c_str());
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_UndoBatch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
