// BLAKE3 throughput over 64 MiB, ours against Debian's b3sum on one thread.
//
// The b3sum case runs the tool on the same 64 MiB (from the page cache) and on
// an empty file, and counts the difference, so process start-up is left out.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "vz-core/blake3.h"

namespace {

constexpr std::size_t kSize = 64 * 1024 * 1024;

const std::vector<std::uint8_t>& data() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> v(kSize);
        std::mt19937_64 gen(42);
        for (std::size_t i = 0; i < v.size(); i += 8) {
            std::uint64_t x = gen();
            for (int k = 0; k < 8; ++k) v[i + k] = static_cast<std::uint8_t>(x >> (8 * k));
        }
        return v;
    }();
    return bytes;
}

std::string write_file(const std::string& name, std::size_t n) {
    std::string path = "/tmp/vz-bench-blake3-" + std::to_string(::getpid()) + "-" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data().data()), static_cast<std::streamsize>(n));
    return path;
}

double run_b3sum_seconds(const std::string& path, std::string& digest) {
    std::string command = "b3sum --num-threads 1 --no-names " + path;
    auto start = std::chrono::steady_clock::now();
    FILE* pipe = ::popen(command.c_str(), "r");
    char line[128] = {};
    if (pipe != nullptr) {
        if (std::fgets(line, sizeof line, pipe) == nullptr) line[0] = '\0';
        ::pclose(pipe);
    }
    auto end = std::chrono::steady_clock::now();
    digest = line;
    return std::chrono::duration<double>(end - start).count();
}

void BM_VinzelBlake3(benchmark::State& state) {
    const auto& bytes = data();
    for (auto _ : state) {
        auto hash = vz::core::hash_blake3(bytes);
        benchmark::DoNotOptimize(hash);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_VinzelBlake3)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_B3sumOneThread(benchmark::State& state) {
    std::string full = write_file("full", kSize);
    std::string empty = write_file("empty", 0);
    std::string digest;
    run_b3sum_seconds(full, digest);  // warms the page cache
    if (digest.substr(0, 64) != vz::core::to_hex(vz::core::hash_blake3(data()))) {
        state.SkipWithError("b3sum gave another digest, or is not installed");
    }
    for (auto _ : state) {
        double whole = run_b3sum_seconds(full, digest);
        double start_up = run_b3sum_seconds(empty, digest);
        state.SetIterationTime(whole - start_up > 0 ? whole - start_up : whole);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
    std::remove(full.c_str());
    std::remove(empty.c_str());
}
BENCHMARK(BM_B3sumOneThread)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
