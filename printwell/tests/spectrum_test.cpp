// Framing, window, power spectrum, chroma, the chroma filter and normalisation.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

#include "printwell/chroma/extractor.h"
#include "printwell/fft/fft_stage.h"
#include "printwell/fft/real_power_fft.h"
#include "printwell/fingerprint/calculator.h"

namespace vz::printwell {
namespace {

constexpr double kCoefficients[] = {0.25, 0.75, 1.0, 0.75, 0.25};

std::vector<std::int16_t> noise(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> dist(-32768, 32767);
    std::vector<std::int16_t> out(n);
    for (auto& s : out) s = static_cast<std::int16_t>(dist(gen));
    return out;
}

// The squared magnitudes of a plain DFT in double precision.
std::vector<double> naive_power(const std::vector<float>& frame) {
    const std::size_t n = frame.size();
    std::vector<double> power(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        std::complex<double> sum = 0.0;
        for (std::size_t m = 0; m < n; ++m) {
            const double angle = -2.0 * std::numbers::pi * static_cast<double>(k * m % n) / n;
            sum += static_cast<double>(frame[m]) * std::polar(1.0, angle);
        }
        power[k] = std::norm(sum);
    }
    return power;
}

TEST(PrintwellRealPowerFft, AgreesWithAPlainDft) {
    for (std::size_t n : {4u, 8u, 16u, 64u, 2048u, 4096u}) {
        RealPowerFft fft(n);
        std::mt19937 gen(static_cast<unsigned>(n));
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        std::vector<float> frame(n);
        for (auto& v : frame) v = dist(gen);
        std::copy(frame.begin(), frame.end(), fft.frame().begin());
        std::vector<float> power(n / 2 + 1);
        fft.real_fft_power_pairs(power);
        const auto want = naive_power(frame);
        double scale = 0.0;
        for (double p : want) scale = std::max(scale, p);
        for (std::size_t k = 0; k <= n / 2; ++k) {
            EXPECT_NEAR(power[k], want[k], scale * 1e-5) << "n " << n << " bin " << k;
        }
    }
}

TEST(PrintwellRealPowerFft, PureToneLandsInItsBin) {
    RealPowerFft fft(4096);
    auto frame = fft.frame();
    for (std::size_t i = 0; i < 4096; ++i)
        frame[i] = static_cast<float>(std::cos(2.0 * std::numbers::pi * 164.0 * i / 4096.0));
    std::vector<float> power(2049);
    fft.real_fft_power_pairs(power);
    EXPECT_NEAR(power[164], 2048.0 * 2048.0, 2048.0 * 2048.0 * 1e-5);
    EXPECT_LT(power[100], 1e-3);
    EXPECT_LT(power[0], 1e-3);
}

TEST(PrintwellRealPowerFft, LengthsThatAreNotMultiplesOfFourAreRefused) {
    for (std::size_t n : {0u, 2u, 6u, 4094u}) {
        try {
            RealPowerFft fft(n);
            FAIL() << n;
        } catch (const std::logic_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "RealPowerFft: length " + std::to_string(n) + " is not a multiple of 4");
        }
    }
}

TEST(PrintwellWindow, HammingScaledToSixteenBits) {
    const auto w = make_window(4096);
    ASSERT_EQ(w.size(), 4096u);
    EXPECT_FLOAT_EQ(w[0], 0.08f * 0.000030517578125f);
    EXPECT_NEAR(w[2048], 0.000030517578125, 1e-9);
    EXPECT_NEAR(w[4095], w[0], 1e-10);
    for (std::size_t i = 0; i < 2048; ++i) EXPECT_NEAR(w[i], w[4095 - i], 1e-10);
    std::vector<float> in(3), window(3), out(2);
    try {
        window_apply(in, window, out);
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "window_apply: length mismatch (input=3, window=3, output=2)");
    }
}

TEST(PrintwellChromaExtractor, NoteTableFor4096At11025) {
    ChromaExtractor c(28, 3520, 4096, 11025, false);
    EXPECT_EQ(c.first_bin(), 10u);
    EXPECT_EQ(c.last_bin(), 1308u);
    ASSERT_EQ(c.runs().size(), 83u);
    const std::uint8_t first_notes[] = {11, 1, 2, 4, 5, 6};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(c.runs()[i].note, first_notes[i]) << i;
    EXPECT_EQ(c.runs().front().first, 10u);
    EXPECT_EQ(c.runs().back().first, 1235u);
    EXPECT_EQ(c.runs().back().end, 1308u);
    EXPECT_EQ(c.runs().back().note, 11);
    for (std::size_t i = 1; i < c.runs().size(); ++i) {
        EXPECT_EQ(c.runs()[i].first, c.runs()[i - 1].end);
        EXPECT_NE(c.runs()[i].note, c.runs()[i - 1].note);
    }
    ChromaExtractor small(28, 3520, 2048, 11025, false);
    EXPECT_EQ(small.first_bin(), 5u);
    EXPECT_EQ(small.last_bin(), 654u);
}

TEST(PrintwellChromaExtractor, BinsAddToTheirPitchClass) {
    ChromaExtractor c(28, 3520, 4096, 11025, false);
    struct Row {
        std::size_t bin;
        int note;  // -1: adds nothing
    };
    const Row rows[] = {{164, 0}, {163, 11},  {10, 11},   {11, 1},   {0, -1},
                        {9, -1},  {1307, 11}, {1308, -1}, {2048, -1}};
    for (const Row& r : rows) {
        std::vector<float> power(2049, 0.0f);
        power[r.bin] = 2.5f;
        const ChromaRow row = c.extract_chroma(power);
        for (int j = 0; j < 12; ++j) {
            EXPECT_EQ(row[j], j == r.note ? 2.5 : 0.0) << "bin " << r.bin << " class " << j;
        }
    }
}

// With interpolation a bin shares its power with the neighbouring class on the side of
// its fraction; the shares add up to the bin's power.
TEST(PrintwellChromaExtractor, InterpolationSharesWithTheNearerNeighbour) {
    ChromaExtractor c(28, 3520, 4096, 11025, true);
    for (std::size_t bin : {10u, 11u, 163u, 164u, 500u, 1307u}) {
        const double f = (static_cast<double>(bin) * 11025) / 4096 / 27.5;
        const double o = std::log(f) / 0.6931471805599453;
        const double x = 12.0 * (o - std::floor(o));
        const int a = static_cast<int>(x);
        const double d = x - a;
        std::vector<float> power(2049, 0.0f);
        power[bin] = 4.0f;
        const ChromaRow row = c.extract_chroma(power);
        const int neighbour = d < 0.5 ? (a + 11) % 12 : (a + 1) % 12;
        const double weight = d < 0.5 ? d + 0.5 : 1.5 - d;
        EXPECT_DOUBLE_EQ(row[a], weight * 4.0) << bin;
        EXPECT_DOUBLE_EQ(row[neighbour], (1.0 - weight) * 4.0) << bin;
        double total = 0;
        for (double v : row) total += v;
        EXPECT_NEAR(total, 4.0, 1e-12);
    }
}

TEST(PrintwellChromaFilter, FifthRowGivesTheWeightedSum) {
    ChromaFilter f(kCoefficients);
    ChromaRow out{};
    for (int i = 1; i <= 4; ++i) {
        ChromaRow row;
        row.fill(i);
        EXPECT_FALSE(f.push(row, out));
    }
    ChromaRow row;
    row.fill(5);
    ASSERT_TRUE(f.push(row, out));
    for (double v : out) EXPECT_DOUBLE_EQ(v, 0.25 * 1 + 0.75 * 2 + 3 + 0.75 * 4 + 0.25 * 5);
    row.fill(6);
    ASSERT_TRUE(f.push(row, out));
    for (double v : out) EXPECT_DOUBLE_EQ(v, 0.25 * 2 + 0.75 * 3 + 4 + 0.75 * 5 + 0.25 * 6);
    f.reset();
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(f.push(row, out));
    EXPECT_TRUE(f.push(row, out));
}

TEST(PrintwellNormalize, ThresholdAtOneHundredth) {
    ChromaRow at{};
    at[3] = 0.01;
    normalize_chroma(at);
    EXPECT_EQ(at[3], 1.0);
    ChromaRow below{};
    below[3] = 0.0099999;
    normalize_chroma(below);
    for (double v : below) EXPECT_EQ(v, 0.0);
    ChromaRow zero{};
    normalize_chroma(zero);
    for (double v : zero) EXPECT_EQ(v, 0.0);
    ChromaRow row{};
    row[0] = 3;
    row[5] = 4;
    normalize_chroma(row);
    EXPECT_DOUBLE_EQ(row[0], 0.6);
    EXPECT_DOUBLE_EQ(row[5], 0.8);
}

struct Stages {
    FftStage fft{4096, 2731};
    ChromaExtractor chroma{28, 3520, 4096, 11025, false};
    ChromaFilter filter{kCoefficients};
    FingerprintCalculator calculator{classifier_set_b()};
    void feed(std::span<const std::int16_t> s) {
        fft.consume_samples(s, chroma, filter, calculator);
    }
};

TEST(PrintwellFftStage, FrameAndRowCounts) {
    const auto samples = noise(40000, 1);
    struct Row {
        std::size_t samples, frames, rows;
    };
    const Row rows[] = {{0, 0, 0},    {4095, 0, 0}, {4096, 1, 0}, {5460, 1, 0},
                        {5461, 2, 0}, {9555, 4, 0}, {9556, 5, 1}, {4096 + 20 * 1365, 21, 17}};
    for (const Row& r : rows) {
        Stages s;
        s.feed(std::span(samples).first(r.samples));
        EXPECT_EQ(s.fft.frames(), r.frames) << r.samples;
        EXPECT_EQ(s.calculator.rows(), r.rows) << r.samples;
    }
    FftStage back_to_back(4096, 0);
    ChromaExtractor chroma(28, 3520, 4096, 11025, false);
    ChromaFilter filter(kCoefficients);
    FingerprintCalculator calculator(classifier_set_c());
    back_to_back.consume_samples(std::span(samples).first(3 * 4096 - 1), chroma, filter,
                                 calculator);
    EXPECT_EQ(back_to_back.frames(), 2u);
    back_to_back.consume_samples(std::span(samples).subspan(3 * 4096 - 1, 1), chroma, filter,
                                 calculator);
    EXPECT_EQ(back_to_back.frames(), 3u);
}

TEST(PrintwellFftStage, HowSamplesArriveChangesNothing) {
    const auto samples = noise(11025 * 8, 2);
    Stages whole;
    whole.feed(samples);
    Stages ones;
    for (std::size_t i = 0; i < samples.size(); ++i) ones.feed(std::span(samples).subspan(i, 1));
    Stages blocks;
    for (std::size_t i = 0; i < samples.size(); i += 1000) {
        blocks.feed(std::span(samples).subspan(i, std::min<std::size_t>(1000, samples.size() - i)));
    }
    ASSERT_GT(whole.calculator.values().size(), 20u);
    EXPECT_EQ(ones.calculator.values(), whole.calculator.values());
    EXPECT_EQ(blocks.calculator.values(), whole.calculator.values());
}

// Frame j read straight from the stream, through separate stages: the ring (and its
// wrap-around) must give exactly the same rows.
TEST(PrintwellFftStage, RingFramesEqualFramesCutFromTheStream) {
    const auto samples = noise(11025 * 6, 3);
    Stages staged;
    staged.feed(samples);

    RealPowerFft fft(4096);
    const auto window = make_window(4096);
    ChromaExtractor chroma(28, 3520, 4096, 11025, false);
    ChromaFilter filter(kCoefficients);
    FingerprintCalculator calculator(classifier_set_b());
    std::vector<float> power(2049);
    std::size_t frames = 0;
    for (std::size_t start = 0; start + 4096 <= samples.size(); start += 1365, ++frames) {
        std::vector<float> in(4096);
        for (std::size_t i = 0; i < 4096; ++i) in[i] = static_cast<float>(samples[start + i]);
        window_apply(in, window, fft.frame());
        fft.real_fft_power_pairs(power);
        ChromaRow out;
        if (filter.push(chroma.extract_chroma(power), out)) {
            normalize_chroma(out);
            calculator.consume_row(out);
        }
    }
    EXPECT_EQ(staged.fft.frames(), frames);
    ASSERT_GT(frames, 20u);  // well past the 16384-sample ring
    EXPECT_EQ(staged.calculator.values(), calculator.values());
}

TEST(PrintwellFftStage, SilenceGivesZeroRowsThatStillCount) {
    Stages s;
    const std::vector<std::int16_t> silence(4096 + 30 * 1365, 0);
    s.feed(silence);
    EXPECT_EQ(s.fft.frames(), 31u);
    EXPECT_EQ(s.calculator.rows(), 27u);
    ASSERT_EQ(s.calculator.values().size(), 12u);
    for (std::uint32_t v : s.calculator.values()) EXPECT_EQ(v, 0x256DF977u);
}

TEST(PrintwellFftStage, ResetStartsFramingAgain) {
    const auto samples = noise(20000, 4);
    Stages s;
    s.feed(samples);
    s.fft.reset();
    s.filter.reset();
    s.calculator.reset();
    s.feed(std::span(samples).first(9555));
    EXPECT_EQ(s.fft.frames(), 4u);
    EXPECT_EQ(s.calculator.rows(), 0u);
    s.feed(std::span(samples).subspan(9555, 1));
    EXPECT_EQ(s.calculator.rows(), 1u);
}

}  // namespace
}  // namespace vz::printwell
