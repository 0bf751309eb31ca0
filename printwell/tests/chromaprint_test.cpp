// Ours against the reference: libchromaprint fed the same decoded samples (its own
// resampler at 44.1 and 48 kHz), and fpcalc reading the same 11025 Hz mono files.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "audio_support.h"
#include "printwell/fingerprinter.h"

namespace vz::printwell {
namespace {

using testing::Signal;

// The FFTs differ in their last bits, which may flip the odd quantiser level.
constexpr double kMaxBitErrorRate = 0.005;

struct Case {
    Signal signal;
    std::uint32_t rate;
    std::uint16_t channels;
    int algorithm;
};

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    return std::string(testing::signal_name(info.param.signal)) + "_" +
           std::to_string(info.param.rate) + "Hz_" + std::to_string(info.param.channels) +
           "ch_alg" + std::to_string(info.param.algorithm);
}

class PrintwellAgainstChromaprint : public ::testing::TestWithParam<Case> {};

TEST_P(PrintwellAgainstChromaprint, RawFingerprintMatches) {
    const Case& c = GetParam();
    const auto samples = testing::make_samples(c.signal, c.rate, c.channels);
    ASSERT_GT(samples.size(), std::size_t{c.rate} * c.channels * 5);
    const auto theirs = testing::chromaprint_raw(c.algorithm, c.rate, c.channels, samples);
    const auto ours = testing::our_raw(c.algorithm, c.rate, c.channels, samples);
    ASSERT_GT(theirs.size(), 30u);
    ASSERT_EQ(ours.size(), theirs.size());
    const double ber = testing::bit_error_rate(ours, theirs);
    RecordProperty("bit_error_rate", std::to_string(ber));
    std::printf("bit error rate %s: %.6f over %zu values\n", case_name({c, 0}).c_str(), ber,
                ours.size());
    EXPECT_LE(ber, kMaxBitErrorRate);
    // The text form of our list equals chromaprint's encoding of the same list.
    EXPECT_EQ(encode_fingerprint(ours, static_cast<std::uint8_t>(c.algorithm)),
              testing::chromaprint_encode(ours, c.algorithm));
}

INSTANTIATE_TEST_SUITE_P(
    PrintwellSignals, PrintwellAgainstChromaprint,
    ::testing::Values(Case{Signal::Speech, 11025, 1, 1}, Case{Signal::Chords, 11025, 1, 1},
                      Case{Signal::Sweep, 11025, 1, 1}, Case{Signal::Speech, 44100, 2, 1},
                      Case{Signal::Chords, 44100, 2, 1}, Case{Signal::Sweep, 44100, 2, 1},
                      Case{Signal::Speech, 48000, 2, 1}, Case{Signal::Chords, 48000, 2, 1},
                      Case{Signal::Sweep, 48000, 1, 1}, Case{Signal::Chords, 22050, 1, 1},
                      Case{Signal::Chords, 8000, 1, 1}, Case{Signal::Chords, 96000, 2, 1},
                      Case{Signal::Chords, 44100, 2, 0}, Case{Signal::Sweep, 44100, 2, 2},
                      Case{Signal::Speech, 44100, 2, 3}, Case{Signal::PaddedSpeech, 44100, 2, 3},
                      Case{Signal::PaddedSpeech, 48000, 1, 1}, Case{Signal::Chords, 44100, 2, 4}),
    case_name);

// fpcalc decodes the WAV file itself; at 11025 Hz mono nothing is resampled, so the
// whole pipeline after the front end is judged, and its text form exactly.
std::string fpcalc_field(const std::string& output, const std::string& key) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return {};
}

std::vector<std::uint32_t> parse_raw(const std::string& text) {
    std::vector<std::uint32_t> values;
    std::istringstream items(text);
    std::string item;
    while (std::getline(items, item, ','))
        values.push_back(static_cast<std::uint32_t>(std::stoul(item)));
    return values;
}

class PrintwellAgainstFpcalc : public ::testing::TestWithParam<std::pair<Signal, int>> {};

TEST_P(PrintwellAgainstFpcalc, SameRawListAndText) {
    const auto [signal, algorithm] = GetParam();
    const auto wav = testing::make_wav(signal, 11025, 1);
    // fpcalc counts its algorithms from 1.
    const std::string command =
        "fpcalc -length 0 -algorithm " + std::to_string(algorithm + 1) + " '" + wav.string() + "'";
    // fpcalc reports an error at the end of a WAV file (ffmpeg's end-of-file) and exits
    // with 3 after printing the whole fingerprint; the length checks below catch a real
    // failure.
    const auto theirs = parse_raw(fpcalc_field(
        testing::command_output(command + " -raw 2>/dev/null || true"), "FINGERPRINT"));
    const auto their_text =
        fpcalc_field(testing::command_output(command + " 2>/dev/null || true"), "FINGERPRINT");
    ASSERT_FALSE(their_text.empty());
    const auto ours =
        testing::our_raw(algorithm, 11025, 1, testing::make_samples(signal, 11025, 1));
    ASSERT_GT(theirs.size(), 30u);
    ASSERT_EQ(ours.size(), theirs.size());
    const double ber = testing::bit_error_rate(ours, theirs);
    std::printf("bit error rate against fpcalc, %s, algorithm %d: %.6f over %zu values\n",
                testing::signal_name(signal), algorithm, ber, ours.size());
    EXPECT_LE(ber, kMaxBitErrorRate);
    EXPECT_EQ(encode_fingerprint(theirs, static_cast<std::uint8_t>(algorithm)), their_text);
    if (ours == theirs) {
        EXPECT_EQ(encode_fingerprint(ours, static_cast<std::uint8_t>(algorithm)), their_text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    PrintwellFiles, PrintwellAgainstFpcalc,
    ::testing::Values(std::pair{Signal::Speech, 1}, std::pair{Signal::Chords, 1},
                      std::pair{Signal::Sweep, 1}, std::pair{Signal::Chords, 0},
                      std::pair{Signal::Sweep, 2}, std::pair{Signal::Speech, 3},
                      std::pair{Signal::PaddedSpeech, 3}, std::pair{Signal::Chords, 4}));

// Chromaprint's encoder and ours agree on lists built to reach every code: gaps of 1 to
// 32 bits, exactly 7, runs of equal values, and counts that leave each packing remainder.
TEST(PrintwellEncodeAgainstChromaprint, RandomListsAndEdgeValues) {
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::uint32_t>(state);
    };
    for (int length : {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 100, 1001}) {
        for (int algorithm : {0, 1, 2, 3, 4}) {
            std::vector<std::uint32_t> values;
            for (int i = 0; i < length; ++i) {
                switch (i % 5) {
                    case 0:
                        values.push_back(next());
                        break;
                    case 1:
                        values.push_back(values.back());
                        break;  // equal
                    case 2:
                        values.push_back(values.back() ^ (1u << 6));
                        break;  // gap 7
                    case 3:
                        values.push_back(values.back() ^ 0x80000001u);
                        break;  // gaps 1, 31
                    default:
                        values.push_back(next() & next());
                        break;
                }
            }
            EXPECT_EQ(encode_fingerprint(values, static_cast<std::uint8_t>(algorithm)),
                      testing::chromaprint_encode(values, algorithm))
                << "length " << length << ", algorithm " << algorithm;
        }
    }
}

}  // namespace
}  // namespace vz::printwell
