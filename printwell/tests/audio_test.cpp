// The audio front end: downmix, buffering, the resampler and its filter banks, and the
// leading-silence remover.

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

#include "printwell/audio/processor.h"
#include "printwell/audio/resample.h"
#include "printwell/audio/silence_remover.h"
#include "printwell/simd/dot_product.h"

namespace vz::printwell {
namespace {

struct Capture final : MonoSink {
    std::vector<std::vector<std::int16_t>> chunks;
    void consume_mono(std::span<const std::int16_t> s) override {
        chunks.emplace_back(s.begin(), s.end());
    }
    std::vector<std::int16_t> joined() const {
        std::vector<std::int16_t> all;
        for (const auto& c : chunks) all.insert(all.end(), c.begin(), c.end());
        return all;
    }
};

std::vector<std::int16_t> noise(std::size_t n, unsigned seed, int amplitude = 20000) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> dist(-amplitude, amplitude);
    std::vector<std::int16_t> out(n);
    for (auto& s : out) s = static_cast<std::int16_t>(dist(gen));
    return out;
}

// The downmix of the same pair repeated, long enough for the vector path and its tail.
TEST(PrintwellDownmix, TwoChannelsTruncateTowardZero) {
    struct Row {
        std::int16_t left, right, mono;
    };
    const Row rows[] = {{-3, 0, -1},
                        {3, 0, 1},
                        {-1, 0, 0},
                        {32767, 32767, 32767},
                        {-32768, -32768, -32768},
                        {-32768, 32767, 0},
                        {100, -301, -100},
                        {7, 8, 7}};
    for (const Row& r : rows) {
        AudioProcessor p(11025);
        ASSERT_TRUE(p.reset(11025, 2));
        std::vector<std::int16_t> in;
        for (int i = 0; i < 21; ++i) {
            in.push_back(r.left);
            in.push_back(r.right);
        }
        Capture out;
        p.consume(in, out);
        p.flush(out);
        EXPECT_EQ(out.joined(), std::vector<std::int16_t>(21, r.mono)) << r.left << " " << r.right;
    }
}

TEST(PrintwellDownmix, ManyChannelsAverageTruncated) {
    AudioProcessor p(11025);
    ASSERT_TRUE(p.reset(11025, 3));
    const std::vector<std::int16_t> in = {-1, -1, 0, 3, 3, 3, 32767, 32767, 32767, -5, 0, 0};
    Capture out;
    p.consume(in, out);
    p.flush(out);
    EXPECT_EQ(out.joined(), (std::vector<std::int16_t>{0, 3, 32767, -1}));
}

TEST(PrintwellDownmix, PiecesOfAnySizeGiveTheSameStream) {
    const auto in = noise(3 * 40000 + 2, 7);
    AudioProcessor whole(11025);
    ASSERT_TRUE(whole.reset(11025, 3));
    Capture a;
    whole.consume(in, a);
    whole.flush(a);

    AudioProcessor pieces(11025);
    ASSERT_TRUE(pieces.reset(11025, 3));
    Capture b;
    const std::size_t sizes[] = {1, 2, 4};
    std::size_t at = 0;
    for (std::size_t k = 0; at < in.size(); ++k) {
        const std::size_t n = std::min(sizes[k % 3], in.size() - at);
        pieces.consume(std::span(in).subspan(at, n), b);
        at += n;
    }
    pieces.flush(b);
    EXPECT_EQ(a.joined().size(), 40000u);
    EXPECT_EQ(a.joined(), b.joined());
}

TEST(PrintwellProcessor, NativeRatePassesUnchangedInFullBuffers) {
    AudioProcessor p(11025);
    ASSERT_TRUE(p.reset(11025, 1));
    EXPECT_FALSE(p.resampler().has_value());
    const auto in = noise(32768, 3);
    Capture out;
    p.consume(std::span(in).first(32767), out);
    EXPECT_TRUE(out.chunks.empty());
    p.consume(std::span(in).subspan(32767), out);
    ASSERT_EQ(out.chunks.size(), 1u);
    EXPECT_EQ(out.chunks[0], in);
    p.flush(out);
    EXPECT_EQ(out.chunks.size(), 1u);
}

TEST(PrintwellProcessor, RefusesBadStreamsAndKeepsItsState) {
    AudioProcessor p(11025);
    ASSERT_TRUE(p.reset(44100, 2));
    struct Row {
        std::uint32_t rate;
        std::uint16_t channels;
        FingerprintError error;
    };
    const Row rows[] = {
        {44100, 0, FingerprintError::invalid_channel_count(0)},
        {1000, 0, FingerprintError::invalid_channel_count(0)},
        {1000, 2, FingerprintError::invalid_sample_rate(1000)},
        {0, 1, FingerprintError::invalid_sample_rate(0)},
        // rate x 256 would overflow the resampler's 32-bit position.
        {8388608, 1, FingerprintError::invalid_sample_rate(8388608)},
        {4294967295u, 1, FingerprintError::invalid_sample_rate(4294967295u)},
    };
    for (const Row& r : rows) {
        const auto result = p.reset(r.rate, r.channels);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), r.error);
        EXPECT_EQ(p.channels(), 2);
        ASSERT_TRUE(p.resampler().has_value());
        EXPECT_EQ(p.resampler()->filter_length(), 80u);
    }
    EXPECT_TRUE(p.reset(1001, 1));
    EXPECT_TRUE(p.reset(8388607, 1));
}

TEST(PrintwellResampler, FilterLengthsFollowTheRate) {
    const std::pair<std::uint32_t, std::size_t> rows[] = {
        {8000, 16},  {16000, 30},  {22050, 40},  {32000, 59},  {44100, 80},
        {48000, 88}, {88200, 160}, {96000, 175}, {192000, 349}};
    for (const auto& [rate, taps] : rows) {
        Resampler r(11025, rate, 16, 8, false, 0.8);
        EXPECT_EQ(r.filter_length(), taps) << rate;
        EXPECT_EQ(r.index(), -static_cast<std::int32_t>((taps - 1) / 2) * 256) << rate;
        EXPECT_EQ(r.dst_increment(), static_cast<std::int32_t>(rate * 256));
        EXPECT_EQ(r.src_increment(), 11025);
    }
}

TEST(PrintwellResampler, SixteenTapBankRows) {
    Resampler r(11025, 8000, 16, 8, false, 0.8);
    const FilterBank& bank = r.bank();
    ASSERT_EQ(bank.taps, 16u);
    ASSERT_EQ(bank.phases, 256u);
    std::vector<std::int16_t> phase0(bank.row(0), bank.row(0) + 16);
    std::vector<std::int16_t> expected0(16, 0);
    expected0[7] = 32767;
    EXPECT_EQ(phase0, expected0);
    std::vector<std::int16_t> phase128(bank.row(128), bank.row(128) + 16);
    EXPECT_EQ(phase128, (std::vector<std::int16_t>{-7, 50, -190, 538, -1271, 2730, -5983, 20517,
                                                   20517, -5983, 2730, -1271, 538, -190, 50, -7}));
    for (std::size_t p = 0; p < 256; ++p) {
        const int sum = std::accumulate(bank.row(p), bank.row(p) + 16, 0);
        EXPECT_NEAR(sum, 32768, 8) << p;
    }
}

// The resampler's rules written out one output at a time, as a reference for the
// grouped fast paths.
struct Reference {
    const FilterBank* bank;
    std::int32_t index, frac, dst_incr, src_incr;

    ResampleResult run(std::span<const std::int16_t> src, std::vector<std::int16_t>& dst,
                       std::size_t max_outputs) {
        const auto n = static_cast<std::int64_t>(bank->taps);
        const auto size = static_cast<std::int64_t>(src.size());
        std::size_t k = 0;
        for (; k < max_outputs; ++k) {
            const std::int64_t start = index >> 8;
            const std::int16_t* row = bank->row(static_cast<std::uint32_t>(index) & 255u);
            std::int64_t value = 0;
            if (start < 0) {
                for (std::int64_t t = 0; t < n; ++t)
                    value += std::int64_t{src[std::llabs(start + t) % size]} * row[t];
            } else if (start + n > size) {
                break;
            } else {
                for (std::int64_t t = 0; t < n; ++t) value += std::int64_t{src[start + t]} * row[t];
            }
            const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
            const std::int64_t out = (std::int64_t{v} + 16384) >> 15;
            dst.push_back(out > 32767    ? 32767
                          : out < -32768 ? -32768
                                         : static_cast<std::int16_t>(out));
            frac += dst_incr % src_incr;
            index += dst_incr / src_incr;
            if (frac >= src_incr) {
                frac -= src_incr;
                ++index;
            }
        }
        const std::size_t consumed = static_cast<std::size_t>(std::max(index, 0) >> 8);
        if (index >= 0) index &= 255;
        return {k, consumed};
    }
};

class PrintwellResamplerRates : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(PrintwellResamplerRates, MatchesTheOneAtATimeRulesAcrossBlocks) {
    const std::uint32_t rate = GetParam();
    Resampler r(11025, rate, 16, 8, false, 0.8);
    Reference ref{&r.bank(), r.index(), r.frac(), r.dst_increment(), r.src_increment()};
    auto input = noise(100000, rate, 32767);
    // Full-scale corners, where rounding and clipping matter.
    for (std::size_t i = 500; i < 1500; ++i) input[i] = (i / 7) % 2 ? 32767 : -32768;
    std::vector<std::int16_t> buffer;
    std::vector<std::int16_t> ref_buffer;
    std::vector<std::int16_t> out(32768);
    std::size_t at = 0;
    for (std::size_t block : {32768u, 1000u, 32768u, 5u, 20000u, 32768u}) {
        const std::size_t take = std::min(block, input.size() - at);
        buffer.insert(buffer.end(), input.begin() + at, input.begin() + at + take);
        ref_buffer = buffer;
        at += take;
        const ResampleResult got = r.resample(buffer, out, 32768);
        std::vector<std::int16_t> want;
        const ResampleResult expected = ref.run(ref_buffer, want, 32768);
        ASSERT_EQ(got.written, expected.written);
        ASSERT_EQ(got.consumed, expected.consumed);
        ASSERT_EQ(std::vector<std::int16_t>(out.begin(), out.begin() + got.written), want);
        EXPECT_EQ(r.index(), ref.index);
        EXPECT_EQ(r.frac(), ref.frac);
        buffer.erase(buffer.begin(), buffer.begin() + got.consumed);
    }
}

INSTANTIATE_TEST_SUITE_P(PrintwellRates, PrintwellResamplerRates,
                         ::testing::Values(1001u, 8000u, 22050u, 44100u, 48000u, 96000u, 192000u,
                                           1000000u, 8388607u));

// The fastest accepted rate: over 15000 taps, about 760 input samples per output; the
// processor keeps handing on full buffers without stalling.
TEST(PrintwellProcessor, FastestAcceptedRateStillFlows) {
    AudioProcessor p(11025);
    ASSERT_TRUE(p.reset(8388607, 1));
    ASSERT_TRUE(p.resampler().has_value());
    EXPECT_GT(p.resampler()->filter_length(), 15000u);
    const auto in = noise(std::size_t{1} << 21, 13);
    Capture out;
    p.consume(in, out);
    p.flush(out);
    const std::size_t expected = (std::size_t{1} << 21) * 11025 / 8388607;  // 2756
    EXPECT_GT(out.joined().size(), expected - 30);
    EXPECT_LE(out.joined().size(), expected + 1);
    EXPECT_LT(p.buffered(), p.resampler()->filter_length());
}

TEST(PrintwellResampler, FirstFullBufferAt44100) {
    AudioProcessor p(11025);
    ASSERT_TRUE(p.reset(44100, 1));
    const auto in = noise(32768, 11);
    Capture out;
    p.consume(in, out);
    ASSERT_EQ(out.chunks.size(), 1u);
    EXPECT_EQ(out.chunks[0].size(), 8182u);
    EXPECT_EQ(p.buffered(), 79u);
    // The first output lies on sample 0: the window mirrors the samples before it.
    Resampler r(11025, 44100, 16, 8, false, 0.8);
    std::vector<std::int16_t> first(1);
    r.resample(in, first, 1);
    EXPECT_EQ(first[0], out.chunks[0][0]);
}

TEST(PrintwellResampler, OutputDoesNotDependOnHowTheInputIsFed) {
    for (std::uint32_t rate : {44100u, 48000u, 22051u}) {
        const auto in = noise(2 * 150000, rate);
        AudioProcessor whole(11025);
        ASSERT_TRUE(whole.reset(rate, 2));
        Capture a;
        whole.consume(in, a);
        whole.flush(a);
        AudioProcessor pieces(11025);
        ASSERT_TRUE(pieces.reset(rate, 2));
        Capture b;
        std::mt19937 gen(rate);
        std::uniform_int_distribution<std::size_t> size(1, 9000);
        for (std::size_t at = 0; at < in.size();) {
            const std::size_t n = std::min(size(gen), in.size() - at);
            pieces.consume(std::span(in).subspan(at, n), b);
            at += n;
        }
        pieces.flush(b);
        EXPECT_GT(a.joined().size(), 30000u);
        EXPECT_EQ(a.joined(), b.joined()) << rate;
    }
}

TEST(PrintwellResampler, BanksBeyondTheCacheLimitStillResample) {
    // Fill the process-wide cache with fresh rate pairs, then use one more.
    std::uint32_t rate = 30001;
    while (filter_bank_cache_size() < kFilterBankCacheLimit)
        Resampler(11025, rate++, 16, 8, false, 0.8);
    const std::uint32_t extra = rate + 1;
    Resampler r(11025, extra, 16, 8, false, 0.8);
    EXPECT_EQ(filter_bank_cache_size(), kFilterBankCacheLimit);
    const auto own =
        build_filter_bank(r.filter_length(), 256, std::min(11025.0 * 0.8 / extra, 1.0));
    EXPECT_EQ(r.bank().coefficients, own->coefficients);
    Reference ref{own.get(), r.index(), r.frac(), r.dst_increment(), r.src_increment()};
    const auto in = noise(32768, 5);
    std::vector<std::int16_t> out(32768);
    std::vector<std::int16_t> want;
    const auto got = r.resample(in, out, 32768);
    ref.run(in, want, 32768);
    EXPECT_EQ(std::vector<std::int16_t>(out.begin(), out.begin() + got.written), want);
}

TEST(PrintwellResampler, SameKeySharesOneBank) {
    Resampler a(11025, 44100, 16, 8, false, 0.8);
    Resampler b(11025, 44100, 16, 8, false, 0.8);
    EXPECT_EQ(&a.bank(), &b.bank());
}

TEST(PrintwellDotProduct, WrapsLikeTwosComplementAndMatchesAPlainSum) {
    for (std::size_t n : {0u, 1u, 7u, 8u, 15u, 16u, 31u, 32u, 33u, 63u, 80u, 88u, 349u}) {
        const auto a = noise(n, static_cast<unsigned>(n), 32767);
        const auto b = noise(n, static_cast<unsigned>(n) + 100, 32767);
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < n; ++i) sum += std::int64_t{a[i]} * b[i];
        EXPECT_EQ(dot_product_i16(a, b), static_cast<std::int32_t>(static_cast<std::uint32_t>(sum)))
            << n;
    }
    // Two products of -32768 * -32768 make 2^31, which wraps.
    const std::vector<std::int16_t> lows(32, -32768);
    EXPECT_EQ(dot_product_i16(std::span(lows).first(2), std::span(lows).first(2)), INT32_MIN);
    EXPECT_EQ(dot_product_i16(lows, lows), 0);  // 32 x 2^30 = 2^35, wraps to 0
}

TEST(PrintwellDotProduct, FourAtOnceEqualsFourSingleProducts) {
    const auto pool = noise(4096, 21, 32767);
    for (std::size_t n = 0; n <= 67; ++n) {
        const std::int16_t* src[4] = {pool.data(), pool.data() + 100 + n, pool.data() + 501,
                                      pool.data() + 999};
        const std::int16_t* rows[4] = {pool.data() + 2000, pool.data() + 2000,
                                       pool.data() + 3001 + n, pool.data() + 3500};
        std::int32_t got[4];
        dot_product_i16_x4(src, rows, n, got);
        for (int j = 0; j < 4; ++j) EXPECT_EQ(got[j], dot_product_i16(src[j], rows[j], n)) << n;
    }
    const std::vector<std::int16_t> lows(48, -32768);
    const std::int16_t* src[4] = {lows.data(), lows.data(), lows.data(), lows.data()};
    std::int32_t got[4];
    dot_product_i16_x4(src, src, 2, got);
    EXPECT_EQ(got[0], INT32_MIN);
    dot_product_i16_x4(src, src, 48, got);
    EXPECT_EQ(got[3], static_cast<std::int32_t>(static_cast<std::uint32_t>(48ull << 30)));
}

TEST(PrintwellDotProduct, LengthMismatchIsAProgrammingError) {
    const std::vector<std::int16_t> a(3), b(4);
    try {
        dot_product_i16(a, b);
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "dot_product_i16: length mismatch");
    }
}

std::vector<std::int16_t> passed(SilenceRemover& r, const std::vector<std::int16_t>& in) {
    const auto out = r.consume(in);
    return {out.begin(), out.end()};
}

TEST(PrintwellSilenceRemover, ALoudFirstSamplePassesAtOnce) {
    SilenceRemover r(50);
    EXPECT_EQ(passed(r, {-51, 0, 0}), (std::vector<std::int16_t>{-51, 0, 0}));
    EXPECT_EQ(passed(r, {0, 0}), (std::vector<std::int16_t>{0, 0}));
    SilenceRemover quiet(50);
    EXPECT_TRUE(passed(quiet, {-50, 50}).empty());
    SilenceRemover lowest(50);
    EXPECT_EQ(passed(lowest, {-32768}).size(), 1u);
}

TEST(PrintwellSilenceRemover, AverageExactlyAtTheThresholdNeverPasses) {
    SilenceRemover r(50);
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(passed(r, std::vector<std::int16_t>(1000, 50)).empty());
    EXPECT_FALSE(r.passed());
}

TEST(PrintwellSilenceRemover, SoundAfterSilencePassesFromThe29thSample) {
    SilenceRemover r(50);
    EXPECT_TRUE(passed(r, std::vector<std::int16_t>(1000, 0)).empty());
    // 28 samples of 100 average 2800 / 55 = 50; the 29th makes 52.
    const auto out = passed(r, std::vector<std::int16_t>(100, 100));
    EXPECT_EQ(out.size(), 72u);
    EXPECT_TRUE(r.passed());
    r.reset();
    EXPECT_FALSE(r.passed());
    EXPECT_TRUE(passed(r, std::vector<std::int16_t>(10, 0)).empty());
}

}  // namespace
}  // namespace vz::printwell
