#include "printwell/fingerprinter.h"

#include <array>

namespace vz::printwell {

namespace {

constexpr std::array<double, 5> kFilterCoefficients = {0.25, 0.75, 1.0, 0.75, 0.25};
constexpr double kMinFreq = 28.0;
constexpr double kMaxFreq = 3520.0;

const std::array<AlgorithmConfig, 5>& table() {
    static const std::array<AlgorithmConfig, 5> rows = {{
        {classifier_set_a(), kFilterCoefficients, 4096, 2731, 11025, 0, false, false},
        {classifier_set_b(), kFilterCoefficients, 4096, 2731, 11025, 0, false, false},
        {classifier_set_c(), kFilterCoefficients, 4096, 0, 11025, 0, false, false},
        {classifier_set_b(), kFilterCoefficients, 4096, 2731, 11025, 50, false, true},
        {classifier_set_b(), kFilterCoefficients, 2048, 1024, 11025, 0, false, false},
    }};
    return rows;
}

}  // namespace

// Routes the front end's mono chunks through the silence remover (when there is one)
// into the framing stage and on to the calculator.
class Fingerprinter::Downstream final : public MonoSink {
  public:
    explicit Downstream(Fingerprinter& fp) : fp_(fp) {}
    void consume_mono(std::span<const std::int16_t> samples) override {
        if (fp_.silence_remover_) samples = fp_.silence_remover_->consume(samples);
        if (samples.empty()) return;
        fp_.fft_.consume_samples(samples, fp_.chroma_, fp_.filter_, fp_.calculator_);
    }

  private:
    Fingerprinter& fp_;
};

std::expected<Algorithm, FingerprintError> algorithm_from_number(std::uint8_t number) {
    if (number > 4) return std::unexpected(FingerprintError::unknown_algorithm(number));
    return static_cast<Algorithm>(number);
}

const AlgorithmConfig& algorithm_config(Algorithm algorithm) {
    return table()[static_cast<std::size_t>(algorithm)];
}

Fingerprinter::Fingerprinter(Algorithm algorithm)
    : config_(&algorithm_config(algorithm)),
      processor_(config_->sample_rate),
      fft_(config_->frame_size, config_->frame_overlap),
      chroma_(kMinFreq, kMaxFreq, config_->frame_size, config_->sample_rate,
              config_->interpolation),
      filter_(config_->filter_coefficients),
      calculator_(config_->classifiers),
      algorithm_(static_cast<std::uint8_t>(algorithm)) {
    if (config_->silence_removal) {
        silence_remover_.emplace(static_cast<std::int16_t>(config_->silence_threshold));
    }
}

std::expected<void, FingerprintError> Fingerprinter::start(std::uint32_t sample_rate,
                                                           std::uint16_t channels) {
    if (auto r = processor_.reset(sample_rate, channels); !r) return r;
    if (silence_remover_) silence_remover_->reset();
    fft_.reset();
    calculator_.reset();
    filter_.reset();
    started_ = true;
    return {};
}

std::expected<void, FingerprintError> Fingerprinter::feed(std::span<const std::int16_t> samples) {
    if (!started_) return std::unexpected(FingerprintError::not_started());
    Downstream downstream(*this);
    processor_.consume(samples, downstream);
    return {};
}

std::expected<void, FingerprintError> Fingerprinter::finish() {
    if (!started_) return std::unexpected(FingerprintError::not_started());
    Downstream downstream(*this);
    processor_.flush(downstream);
    return {};
}

Fingerprinter create_fingerprinter(Algorithm algorithm) {
    return Fingerprinter(algorithm);
}

std::expected<Fingerprinter, FingerprintError> create_fingerprinter(std::uint8_t number) {
    auto algorithm = algorithm_from_number(number);
    if (!algorithm) return std::unexpected(algorithm.error());
    return Fingerprinter(*algorithm);
}

std::expected<void, FingerprintError> fingerprinter_start(Fingerprinter& fp,
                                                          std::uint32_t sample_rate,
                                                          std::uint16_t channels) {
    return fp.start(sample_rate, channels);
}

std::expected<void, FingerprintError> fingerprinter_feed(Fingerprinter& fp,
                                                         std::span<const std::int16_t> samples) {
    return fp.feed(samples);
}

std::expected<void, FingerprintError> fingerprinter_finish(Fingerprinter& fp) {
    return fp.finish();
}

std::span<const std::uint32_t> fingerprinter_values(const Fingerprinter& fp) {
    return fp.values();
}

}  // namespace vz::printwell
