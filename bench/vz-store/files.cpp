// The inventory of a household's library: recording the files of a
// 100,000-file scan (new, then rescanned), reading them back with their
// content evidence, and listing the same-audio groups.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vz-store/audio.h"
#include "vz-store/evidence.h"
#include "vz-store/files.h"
#include "vz-store/library.h"

namespace {

using namespace vz::store;

constexpr int kFiles = 100'000;

std::filesystem::path make_temp_dir() {
    std::string pattern = "/tmp/vz-store-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

std::vector<ScannedFile> scan_of(int n) {
    std::vector<ScannedFile> files;
    files.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const auto path =
            fmt::format("Artist {}/Album {}/{:02} Track {}.flac", i / 1000, i / 12, i % 12 + 1, i);
        files.push_back(ScannedFile{Bytes(path.begin(), path.end()), 20'000 + (i % 5'000),
                                    1'700'000'000'000'000'000 + i, 2049, 1'000'000 + i,
                                    vz::core::FileKind::Audio});
    }
    return files;
}

struct Library {
    std::filesystem::path dir = make_temp_dir();
    Db db;
    std::int64_t source = 0;
    Library() : db(std::move(*lock_and_open_library(dir / "library.db"))) {
        source = *add_source(db, Bytes{'/', 'm'}, vz::volumes::VolumeLocation{});
    }
    ~Library() {
        db = Db(Connection(), std::nullopt);
        std::filesystem::remove_all(dir);
    }
};

template <class F>
void must(const F& result, benchmark::State& state) {
    if (!result) state.SkipWithError(result.error().text().c_str());
}

void BM_RecordNewScan(benchmark::State& state) {
    const auto files = scan_of(kFiles);
    for (auto _ : state) {
        state.PauseTiming();
        {
            Library lib;
            state.ResumeTiming();
            auto ids = write_transaction(
                lib.db, [&](Db& d) { return record_scanned_files(d, lib.source, files, true, 1); });
            must(ids, state);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_RecordNewScan)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RecordRescan(benchmark::State& state) {
    const auto files = scan_of(kFiles);
    Library lib;
    must(write_transaction(
             lib.db, [&](Db& d) { return record_scanned_files(d, lib.source, files, true, 1); }),
         state);
    std::int64_t job = 2;
    for (auto _ : state) {
        auto ids = write_transaction(
            lib.db, [&](Db& d) { return record_scanned_files(d, lib.source, files, true, job); });
        must(ids, state);
        ++job;
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_RecordRescan)->Unit(benchmark::kMillisecond)->Iterations(3);

// A library whose files have contents (two files per content), each with a
// few tag assertions, and audio digests for half the contents.
struct FilledLibrary : Library {
    std::vector<std::int64_t> contents;
    FilledLibrary() {
        const auto files = scan_of(kFiles);
        auto ok = write_transaction(db, [&](Db& d) -> StoreResult<void> {
            auto ids = record_scanned_files(d, source, files, true, 1);
            if (!ids) return std::unexpected(ids.error());
            for (std::size_t i = 0; i < ids->size(); ++i) {
                if (i % 2 == 0) {
                    auto c = execute_statement(d, "INSERT INTO contents (size) VALUES (?1)",
                                               {files[i].size});
                    if (!c) return std::unexpected(StoreError(c.error()));
                    contents.push_back(last_insert_id(d));
                    FileEvidence ev;
                    ev.properties = AudioProperties{200'000, "flac", 900, 44'100, 2};
                    for (auto [key, value] :
                         {std::pair{"TITLE", fmt::format("Track {}", i)},
                          std::pair{"ARTIST", fmt::format("Artist {}", i / 1000)},
                          std::pair{"ALBUM", fmt::format("Album {}", i / 12)}}) {
                        TagAssertion t;
                        t.tag_type = "vorbis";
                        t.key = key;
                        t.value = value;
                        ev.tags.push_back(std::move(t));
                    }
                    auto w = write_evidence(d, contents.back(), "probe", 1, ev);
                    if (!w) return w;
                    if (i % 4 == 0) {
                        auto s = save_audio_digest(d, contents.back(), 1,
                                                   AudioDigestOutcome(std::int64_t(i % 7'000)));
                        if (!s) return s;
                    }
                }
                auto set = set_file_content(d, (*ids)[i], contents.back());
                if (!set) return set;
            }
            return {};
        });
        if (!ok) std::abort();
    }
};

void BM_ReadFilesWithEvidence(benchmark::State& state) {
    FilledLibrary lib;
    for (auto _ : state) {
        auto rows = list_file_rows_of_source(lib.db, lib.source);
        must(rows, state);
        std::size_t tags = 0;
        for (auto content : lib.contents) {
            auto ev = read_content_evidence(lib.db, content);
            must(ev, state);
            if (*ev) tags += (*ev)->tags.size();
        }
        benchmark::DoNotOptimize(tags);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_ReadFilesWithEvidence)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ListSameAudio(benchmark::State& state) {
    FilledLibrary lib;
    for (auto _ : state) {
        auto list = list_same_audio_files(lib.db, 1);
        must(list, state);
        benchmark::DoNotOptimize(list);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_ListSameAudio)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
