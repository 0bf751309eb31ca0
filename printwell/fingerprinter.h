#pragma once
// The Chromaprint-compatible fingerprinter: decoded 16-bit audio in, a list of 32-bit
// sub-fingerprints out (about eight per second). One Fingerprinter holds one
// computation and is used by one thread at a time.
//
//   auto fp = create_fingerprinter(Algorithm::Test2);
//   fp.start(44100, 2);  fp.feed(samples);  fp.finish();
//   encode_fingerprint(fp.values(), 1);

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "printwell/audio/processor.h"
#include "printwell/audio/silence_remover.h"
#include "printwell/chroma/extractor.h"
#include "printwell/error.h"
#include "printwell/fft/fft_stage.h"
#include "printwell/fingerprint/calculator.h"
#include "printwell/fingerprint/compressor.h"

namespace vz::printwell {

// The five algorithms, by their numbers (Chromaprint's names); every caller of the
// system uses Test2, number 1.
enum class Algorithm : std::uint8_t { Test1 = 0, Test2 = 1, Test3 = 2, Test4 = 3, Test5 = 4 };

inline constexpr std::uint8_t kDefaultAlgorithm = 1;

// One row of the algorithm table.
struct AlgorithmConfig {
    ClassifierSet classifiers;
    std::span<const double> filter_coefficients;
    std::uint32_t frame_size;
    std::uint32_t frame_overlap;
    std::uint32_t sample_rate;
    std::uint16_t silence_threshold;
    bool interpolation;
    bool silence_removal;
};

// Number 0 .. 4 to an algorithm; anything else is UnknownAlgorithm.
std::expected<Algorithm, FingerprintError> algorithm_from_number(std::uint8_t number);

const AlgorithmConfig& algorithm_config(Algorithm algorithm);

class Fingerprinter {
  public:
    explicit Fingerprinter(Algorithm algorithm);

    // Begins (again) a stream of this rate and channel count. On failure nothing changes.
    std::expected<void, FingerprintError> start(std::uint32_t sample_rate, std::uint16_t channels);

    // Interleaved samples, any length. NotStarted before a successful start.
    std::expected<void, FingerprintError> feed(std::span<const std::int16_t> samples);

    // Flushes the audio front end. NotStarted before a successful start.
    std::expected<void, FingerprintError> finish();

    // The sub-fingerprints so far, oldest first; valid until the next call.
    std::span<const std::uint32_t> values() const { return calculator_.values(); }

    std::uint8_t algorithm() const { return algorithm_; }
    const AlgorithmConfig& config() const { return *config_; }
    bool started() const { return started_; }
    const AudioProcessor& processor() const { return processor_; }
    const FftStage& fft_stage() const { return fft_; }

  private:
    class Downstream;

    const AlgorithmConfig* config_;
    AudioProcessor processor_;
    FftStage fft_;
    ChromaExtractor chroma_;
    ChromaFilter filter_;
    FingerprintCalculator calculator_;
    std::optional<SilenceRemover> silence_remover_;
    bool started_ = false;
    std::uint8_t algorithm_;
};

Fingerprinter create_fingerprinter(Algorithm algorithm);
// By number: UnknownAlgorithm outside 0 .. 4.
std::expected<Fingerprinter, FingerprintError> create_fingerprinter(std::uint8_t number);

// Free-function forms of the methods.
std::expected<void, FingerprintError> fingerprinter_start(Fingerprinter& fp,
                                                          std::uint32_t sample_rate,
                                                          std::uint16_t channels);
std::expected<void, FingerprintError> fingerprinter_feed(Fingerprinter& fp,
                                                         std::span<const std::int16_t> samples);
std::expected<void, FingerprintError> fingerprinter_finish(Fingerprinter& fp);
std::span<const std::uint32_t> fingerprinter_values(const Fingerprinter& fp);

}  // namespace vz::printwell
