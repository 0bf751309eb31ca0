// Fingerprinting 120 s of 44.1 kHz stereo PCM: ours against libchromaprint, both fed
// the same decoded samples on one thread, both resampling to 11025 Hz themselves.
//
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVZ_SANITIZE=OFF
//   cmake --build build/release --target bench-printwell-fingerprint
//   build/release/bench/printwell/bench-printwell-fingerprint

#include <benchmark/benchmark.h>
#include <chromaprint.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "printwell/fingerprinter.h"

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint16_t kChannels = 2;
constexpr int kSeconds = 120;

// Music-like audio: a chord every half second over a bass line, with a little noise.
const std::vector<std::int16_t>& audio() {
    static const std::vector<std::int16_t> samples = [] {
        const std::size_t frames = std::size_t{kRate} * kSeconds;
        std::vector<std::int16_t> out(frames * kChannels);
        const double roots[] = {220.0, 174.61, 261.63, 196.0, 246.94, 293.66, 164.81};
        std::uint32_t noise = 12345;
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const auto beat = static_cast<std::size_t>(t * 2.0);
            const double root = roots[beat % 7];
            const double env = std::exp(-3.0 * (t * 2.0 - static_cast<double>(beat)));
            double v = 0.0;
            for (double ratio : {1.0, 1.2599, 1.4983}) {
                v += std::sin(2.0 * std::numbers::pi * root * ratio * t);
            }
            v = v * env * 0.25 + 0.2 * std::sin(2.0 * std::numbers::pi * root * 0.5 * t);
            noise = noise * 1664525u + 1013904223u;
            const double n = (static_cast<double>(noise >> 16) / 65536.0 - 0.5) * 0.02;
            out[2 * i] = static_cast<std::int16_t>((v + n) * 12000.0);
            out[2 * i + 1] = static_cast<std::int16_t>((v * 0.9 - n) * 12000.0);
        }
        return out;
    }();
    return samples;
}

void BM_Printwell(benchmark::State& state) {
    const auto& samples = audio();
    std::size_t count = 0;
    for (auto _ : state) {
        auto fp = vz::printwell::create_fingerprinter(vz::printwell::Algorithm::Test2);
        if (!fp.start(kRate, kChannels) || !fp.feed(samples) || !fp.finish()) {
            state.SkipWithError("fingerprinter failed");
            return;
        }
        count = fp.values().size();
        benchmark::DoNotOptimize(fp.values().data());
    }
    state.counters["values"] = static_cast<double>(count);
    state.counters["audio_s"] = kSeconds;
}

void BM_Chromaprint(benchmark::State& state) {
    const auto& samples = audio();
    int count = 0;
    for (auto _ : state) {
        ChromaprintContext* ctx = chromaprint_new(CHROMAPRINT_ALGORITHM_TEST2);
        if (chromaprint_start(ctx, kRate, kChannels) != 1 ||
            chromaprint_feed(ctx, samples.data(), static_cast<int>(samples.size())) != 1 ||
            chromaprint_finish(ctx) != 1) {
            chromaprint_free(ctx);
            state.SkipWithError("chromaprint failed");
            return;
        }
        std::uint32_t* raw = nullptr;
        chromaprint_get_raw_fingerprint(ctx, &raw, &count);
        benchmark::DoNotOptimize(raw);
        chromaprint_dealloc(raw);
        chromaprint_free(ctx);
    }
    state.counters["values"] = count;
    state.counters["audio_s"] = kSeconds;
}

BENCHMARK(BM_Printwell)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Chromaprint)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
