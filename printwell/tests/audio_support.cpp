#include "audio_support.h"

#include <chromaprint.h>
#include <stdlib.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "printwell/fingerprinter.h"

namespace vz::printwell::testing {

namespace {

struct ScratchDir {
    std::filesystem::path path;
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "printwell-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// A few bars of chords, plucked and held, with a beat: enough change for the chroma.
const char* const kChords[][3] = {{"C4", "E4", "G4"}, {"A3", "C4", "E4"}, {"F3", "A3", "C4"},
                                  {"G3", "B3", "D4"}, {"E4", "G4", "B4"}, {"D4", "F4", "A4"}};

}  // namespace

const std::filesystem::path& scratch_dir() {
    static ScratchDir dir;
    return dir.path;
}

void run_command(const std::string& line) {
    const int rc = std::system(line.c_str());
    if (rc != 0) throw std::runtime_error("command failed: " + line);
}

std::string command_output(const std::string& line) {
    FILE* pipe = popen(line.c_str(), "re");
    if (pipe == nullptr) throw std::runtime_error("popen failed: " + line);
    std::string out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    if (pclose(pipe) != 0) throw std::runtime_error("command failed: " + line);
    return out;
}

std::vector<std::int16_t> read_raw(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto lo = static_cast<std::uint8_t>(bytes[2 * i]);
        const auto hi = static_cast<std::uint8_t>(bytes[2 * i + 1]);
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    }
    return samples;
}

const char* signal_name(Signal signal) {
    switch (signal) {
        case Signal::Speech:
            return "speech";
        case Signal::Chords:
            return "chords";
        case Signal::Sweep:
            return "sweep";
        case Signal::PaddedSpeech:
            return "paddedspeech";
    }
    return "?";
}

namespace {

std::filesystem::path source_wav(Signal signal) {
    const auto& dir = scratch_dir();
    const auto path = dir / (std::string(signal_name(signal)) + "-source.wav");
    if (std::filesystem::exists(path)) return path;
    switch (signal) {
        case Signal::Speech:
            run_command("espeak-ng -s 150 -w '" + path.string() +
                        "' 'The household keeps its music in one place. Every file is measured, "
                        "identified and placed on its album, and the library plays in every "
                        "room at once. Seven quiet evenings, twelve loud mornings, and a song "
                        "for each of them.'");
            break;
        case Signal::Chords: {
            // One file per chord and voicing, then all of them joined.
            std::string joined;
            int i = 0;
            for (const auto& chord : kChords) {
                const std::string a = chord[0], b = chord[1], c = chord[2];
                for (const std::string& effect :
                     {"synth 1.3 pluck " + a + " pluck " + b + " pluck " + c,
                      "synth 1.1 sawtooth " + a + " sine " + b + " triangle " + c +
                          " tremolo 6 40"}) {
                    const auto part = dir / ("chord-" + std::to_string(i++) + ".wav");
                    run_command("sox -R -D -n -r 44100 -c 2 -b 16 '" + part.string() + "' " +
                                effect + " gain -6");
                    joined += " '" + part.string() + "'";
                }
            }
            run_command("sox -R -D" + joined + " '" + path.string() + "' repeat 1");
            break;
        }
        case Signal::PaddedSpeech:
            run_command("sox -R -D '" + source_wav(Signal::Speech).string() + "' '" +
                        path.string() + "' pad 2.5 0");
            break;
        case Signal::Sweep:
            run_command("sox -R -D -n -r 44100 -c 2 -b 16 '" + path.string() +
                        "' synth 20 sine 110:1760 sine 440:220 tremolo 2 50 gain -3");
            break;
    }
    return path;
}

}  // namespace

std::filesystem::path make_wav(Signal signal, std::uint32_t rate, std::uint16_t channels) {
    const auto path =
        scratch_dir() / (std::string(signal_name(signal)) + "-" + std::to_string(rate) + "-" +
                         std::to_string(channels) + ".wav");
    if (!std::filesystem::exists(path)) {
        run_command("sox -R -D '" + source_wav(signal).string() + "' -r " + std::to_string(rate) +
                    " -c " + std::to_string(channels) + " -b 16 -e signed '" + path.string() + "'");
    }
    return path;
}

std::vector<std::int16_t> make_samples(Signal signal, std::uint32_t rate, std::uint16_t channels) {
    const auto wav = make_wav(signal, rate, channels);
    auto raw = wav;
    raw.replace_extension(".raw");
    if (!std::filesystem::exists(raw)) {
        run_command("sox -R -D '" + wav.string() + "' -t raw -e signed -b 16 -L '" + raw.string() +
                    "'");
    }
    return read_raw(raw);
}

double bit_error_rate(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    if (a.size() != b.size() || a.empty()) return 1.0;
    std::size_t errors = 0;
    for (std::size_t i = 0; i < a.size(); ++i) errors += std::popcount(a[i] ^ b[i]);
    return static_cast<double>(errors) / (32.0 * static_cast<double>(a.size()));
}

std::vector<std::uint32_t> chromaprint_raw(int algorithm, std::uint32_t rate,
                                           std::uint16_t channels,
                                           const std::vector<std::int16_t>& samples) {
    ChromaprintContext* ctx = chromaprint_new(algorithm);
    if (ctx == nullptr) throw std::runtime_error("chromaprint_new failed");
    std::vector<std::uint32_t> out;
    if (chromaprint_start(ctx, static_cast<int>(rate), channels) != 1 ||
        chromaprint_feed(ctx, samples.data(), static_cast<int>(samples.size())) != 1 ||
        chromaprint_finish(ctx) != 1) {
        chromaprint_free(ctx);
        throw std::runtime_error("chromaprint failed");
    }
    std::uint32_t* raw = nullptr;
    int size = 0;
    if (chromaprint_get_raw_fingerprint(ctx, &raw, &size) == 1 && raw != nullptr) {
        out.assign(raw, raw + size);
        chromaprint_dealloc(raw);
    }
    chromaprint_free(ctx);
    return out;
}

std::string chromaprint_encode(const std::vector<std::uint32_t>& values, int algorithm) {
    char* encoded = nullptr;
    int size = 0;
    if (chromaprint_encode_fingerprint(values.data(), static_cast<int>(values.size()), algorithm,
                                       &encoded, &size, 1) != 1) {
        throw std::runtime_error("chromaprint_encode_fingerprint failed");
    }
    std::string text(encoded, static_cast<std::size_t>(size));
    chromaprint_dealloc(encoded);
    return text;
}

std::vector<std::uint32_t> our_raw(int algorithm, std::uint32_t rate, std::uint16_t channels,
                                   const std::vector<std::int16_t>& samples) {
    auto fp = create_fingerprinter(static_cast<std::uint8_t>(algorithm));
    if (!fp) throw std::runtime_error(fp.error().text());
    if (!fp->start(rate, channels) || !fp->feed(samples) || !fp->finish()) {
        throw std::runtime_error("fingerprinter failed");
    }
    const auto values = fp->values();
    return {values.begin(), values.end()};
}

}  // namespace vz::printwell::testing
