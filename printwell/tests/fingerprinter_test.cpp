// The fingerprinter's interface: creation, start, feed, finish, its errors and texts.

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "printwell/fingerprinter.h"

namespace vz::printwell {
namespace {

std::vector<std::int16_t> noise(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> dist(-20000, 20000);
    std::vector<std::int16_t> out(n);
    for (auto& s : out) s = static_cast<std::int16_t>(dist(gen));
    return out;
}

std::vector<std::uint32_t> values_of(const Fingerprinter& fp) {
    return {fp.values().begin(), fp.values().end()};
}

TEST(PrintwellFingerprintError, Texts) {
    const std::pair<FingerprintError, const char*> rows[] = {
        {FingerprintError::invalid_sample_rate(1000), "invalid sample rate: 1000 (must be > 1000)"},
        {FingerprintError::invalid_channel_count(0), "invalid channel count: 0 (must be >= 1)"},
        {FingerprintError::unknown_algorithm(5), "unknown algorithm: 5"},
        {FingerprintError::resampling_unavailable(),
         "resampling not available (enable 'resample' feature)"},
        {FingerprintError::invalid_fingerprint(), "invalid fingerprint data"},
        {FingerprintError::not_started(), "pipeline not started (call start() first)"},
        {FingerprintError::resampling("bad ratio"), "resampling error: bad ratio"},
    };
    for (const auto& [error, text] : rows) EXPECT_EQ(error.text(), text);
}

TEST(PrintwellAlgorithms, NumbersAndTable) {
    for (std::uint8_t n = 0; n < 5; ++n) {
        auto a = algorithm_from_number(n);
        ASSERT_TRUE(a);
        EXPECT_EQ(static_cast<std::uint8_t>(*a), n);
        auto fp = create_fingerprinter(n);
        ASSERT_TRUE(fp);
        EXPECT_EQ(fp->algorithm(), n);
        EXPECT_FALSE(fp->started());
        EXPECT_EQ(fp->config().sample_rate, 11025u);
        EXPECT_FALSE(fp->config().interpolation);
    }
    for (std::uint8_t n : {5, 6, 255}) {
        auto fp = create_fingerprinter(n);
        ASSERT_FALSE(fp);
        EXPECT_EQ(fp.error(), FingerprintError::unknown_algorithm(n));
        EXPECT_EQ(fp.error().text(), "unknown algorithm: " + std::to_string(n));
    }
    EXPECT_EQ(algorithm_config(Algorithm::Test3).frame_overlap, 0u);
    EXPECT_EQ(algorithm_config(Algorithm::Test5).frame_size, 2048u);
    EXPECT_TRUE(algorithm_config(Algorithm::Test4).silence_removal);
    EXPECT_EQ(algorithm_config(Algorithm::Test4).silence_threshold, 50);
}

TEST(PrintwellFingerprinter, FeedAndFinishBeforeStartAreRefused) {
    auto fp = create_fingerprinter(Algorithm::Test2);
    const auto samples = noise(20000, 1);
    auto fed = fp.feed(samples);
    ASSERT_FALSE(fed);
    EXPECT_EQ(fed.error().text(), "pipeline not started (call start() first)");
    auto finished = fingerprinter_finish(fp);
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error(), FingerprintError::not_started());
    // Still usable, and the refused samples were not kept.
    ASSERT_TRUE(fp.start(11025, 1));
    ASSERT_TRUE(fp.feed(std::span(samples).first(9556)));
    ASSERT_TRUE(fp.finish());
    EXPECT_EQ(fp.fft_stage().frames(), 5u);
}

TEST(PrintwellFingerprinter, StartChecksChannelsThenRate) {
    struct Row {
        std::uint32_t rate;
        std::uint16_t channels;
        const char* error;  // nullptr: accepted
    };
    const Row rows[] = {
        {44100, 0, "invalid channel count: 0 (must be >= 1)"},
        {0, 0, "invalid channel count: 0 (must be >= 1)"},
        {1000, 2, "invalid sample rate: 1000 (must be > 1000)"},
        {8388608, 2, "invalid sample rate: 8388608 (must be > 1000)"},
        {1001, 2, nullptr},
        {11025, 1, nullptr},
        {192000, 8, nullptr},
    };
    for (const Row& r : rows) {
        auto fp = create_fingerprinter(Algorithm::Test2);
        auto started = fingerprinter_start(fp, r.rate, r.channels);
        if (r.error == nullptr) {
            EXPECT_TRUE(started) << r.rate;
            EXPECT_TRUE(fp.started());
        } else {
            ASSERT_FALSE(started) << r.rate;
            EXPECT_EQ(started.error().text(), r.error);
            EXPECT_FALSE(fp.started());
        }
    }
}

TEST(PrintwellFingerprinter, ResamplesEveryRateButItsOwn) {
    auto fp = create_fingerprinter(Algorithm::Test2);
    ASSERT_TRUE(fp.start(11025, 2));
    EXPECT_FALSE(fp.processor().resampler().has_value());
    for (std::uint32_t rate : {1001u, 11024u, 11026u, 44100u}) {
        ASSERT_TRUE(fp.start(rate, 2));
        EXPECT_TRUE(fp.processor().resampler().has_value()) << rate;
    }
}

TEST(PrintwellFingerprinter, FirstValueNeedsTwentyFrames) {
    const auto samples = noise(40000, 2);
    struct Row {
        std::size_t samples, values;
    };
    const Row rows[] = {{0, 0},     {4095, 0},         {4096, 0},        {30030, 0},
                        {30031, 1}, {30031 + 1364, 1}, {30031 + 1365, 2}};
    for (const Row& r : rows) {
        auto fp = create_fingerprinter(Algorithm::Test2);
        ASSERT_TRUE(fp.start(11025, 1));
        ASSERT_TRUE(fp.feed(std::span(samples).first(r.samples)));
        ASSERT_TRUE(fp.finish());
        EXPECT_EQ(fp.values().size(), r.values) << r.samples;
    }
}

TEST(PrintwellFingerprinter, StereoFedOneSampleAtATimeEqualsOnePiece) {
    const auto samples = noise(2 * 44100 * 4 + 1, 3);
    for (std::uint32_t rate : {11025u, 44100u}) {
        auto whole = create_fingerprinter(Algorithm::Test2);
        ASSERT_TRUE(whole.start(rate, 2));
        ASSERT_TRUE(whole.feed(samples));
        ASSERT_TRUE(whole.finish());
        auto single = create_fingerprinter(Algorithm::Test2);
        ASSERT_TRUE(single.start(rate, 2));
        for (std::size_t i = 0; i < samples.size(); ++i)
            ASSERT_TRUE(single.feed(std::span(samples).subspan(i, 1)));
        ASSERT_TRUE(single.finish());
        EXPECT_FALSE(whole.values().empty());
        EXPECT_EQ(values_of(single), values_of(whole)) << rate;
    }
}

TEST(PrintwellFingerprinter, RestartEmptiesAndAFailedRestartKeeps) {
    const auto samples = noise(11025 * 6, 4);
    auto fp = create_fingerprinter(Algorithm::Test2);
    ASSERT_TRUE(fp.start(11025, 1));
    ASSERT_TRUE(fp.feed(samples));
    ASSERT_TRUE(fp.finish());
    const auto first = values_of(fp);
    ASSERT_FALSE(first.empty());

    ASSERT_FALSE(fp.start(500, 1));
    EXPECT_TRUE(fp.started());
    EXPECT_EQ(values_of(fp), first);
    EXPECT_FALSE(fp.processor().resampler().has_value());

    ASSERT_TRUE(fp.start(11025, 1));
    EXPECT_TRUE(fp.values().empty());
    // The same stream again gives the same fingerprint: nothing of the first run mixes in.
    ASSERT_TRUE(fp.feed(samples));
    ASSERT_TRUE(fp.finish());
    EXPECT_EQ(values_of(fp), first);
}

TEST(PrintwellFingerprinter, FeedingAfterFinishContinuesTheStream) {
    const auto samples = noise(11025 * 5, 5);
    auto once = create_fingerprinter(Algorithm::Test2);
    ASSERT_TRUE(once.start(11025, 1));
    ASSERT_TRUE(once.feed(samples));
    ASSERT_TRUE(once.finish());
    auto twice = create_fingerprinter(Algorithm::Test2);
    ASSERT_TRUE(twice.start(11025, 1));
    ASSERT_TRUE(twice.feed(std::span(samples).first(20000)));
    ASSERT_TRUE(twice.finish());
    ASSERT_TRUE(twice.feed(std::span(samples).subspan(20000)));
    ASSERT_TRUE(twice.finish());
    EXPECT_EQ(values_of(twice), values_of(once));
}

TEST(PrintwellFingerprinter, SilenceRemovalDropsDigitalSilence) {
    const std::vector<std::int16_t> silence(11025 * 2 * 10, 0);
    auto removing = create_fingerprinter(Algorithm::Test4);
    ASSERT_TRUE(removing.start(11025, 2));
    ASSERT_TRUE(removing.feed(silence));
    ASSERT_TRUE(removing.finish());
    EXPECT_TRUE(removing.values().empty());
    auto keeping = create_fingerprinter(Algorithm::Test2);
    ASSERT_TRUE(keeping.start(11025, 2));
    ASSERT_TRUE(keeping.feed(silence));
    ASSERT_TRUE(keeping.finish());
    EXPECT_FALSE(keeping.values().empty());
    for (std::uint32_t v : keeping.values()) EXPECT_EQ(v, 0x256DF977u);

    // Silence, then sound: the fingerprint is that of the sound alone.
    const auto sound = noise(11025 * 5, 6);
    std::vector<std::int16_t> both(11025 * 3, 0);
    both.insert(both.end(), sound.begin(), sound.end());
    ASSERT_TRUE(removing.start(11025, 1));
    ASSERT_TRUE(removing.feed(both));
    ASSERT_TRUE(removing.finish());
    auto alone = create_fingerprinter(Algorithm::Test4);
    ASSERT_TRUE(alone.start(11025, 1));
    ASSERT_TRUE(alone.feed(sound));
    ASSERT_TRUE(alone.finish());
    EXPECT_FALSE(alone.values().empty());
    EXPECT_EQ(values_of(removing), values_of(alone));
}

TEST(PrintwellFingerprinter, EveryAlgorithmRunsAtItsRate) {
    const auto samples = noise(11025 * 10, 7);
    const std::size_t expected[] = {(11025 * 10 - 4096) / 1365 + 1 - 19,
                                    (11025 * 10 - 4096) / 1365 + 1 - 19, (11025 * 10) / 4096 - 19,
                                    (11025 * 10 - 4096) / 1365 + 1 - 19,
                                    (11025 * 10 - 2048) / 1024 + 1 - 19};
    for (std::uint8_t n = 0; n < 5; ++n) {
        auto fp = create_fingerprinter(n);
        ASSERT_TRUE(fp);
        ASSERT_TRUE(fp->start(11025, 1));
        ASSERT_TRUE(fp->feed(samples));
        ASSERT_TRUE(fp->finish());
        EXPECT_EQ(fp->values().size(), expected[n]) << int(n);
    }
}

TEST(PrintwellFingerprinter, SeparateFingerprintersOnSeveralThreads) {
    const auto samples = noise(44100 * 2 * 4, 8);
    auto reference = create_fingerprinter(Algorithm::Test2);
    ASSERT_TRUE(reference.start(44100, 2));
    ASSERT_TRUE(reference.feed(samples));
    ASSERT_TRUE(reference.finish());
    const auto want = values_of(reference);
    std::vector<std::vector<std::uint32_t>> got(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < got.size(); ++t) {
        threads.emplace_back([&, t] {
            auto fp = create_fingerprinter(Algorithm::Test2);
            if (fp.start(44100, 2) && fp.feed(samples) && fp.finish()) got[t] = values_of(fp);
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& g : got) EXPECT_EQ(g, want);
}

}  // namespace
}  // namespace vz::printwell
