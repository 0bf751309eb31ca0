#pragma once
// Chroma rows to 32-bit sub-fingerprints: 16 classifiers, each a ratio of rectangle
// sums of the integral image quantised to two Gray-coded bits.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "printwell/chroma/extractor.h"
#include "printwell/fingerprint/integral_image.h"

namespace vz::printwell {

struct Classifier {
    std::uint8_t kind = 0;  // 0 .. 5
    std::uint8_t y = 0;
    std::uint8_t height = 0;
    std::uint8_t width = 0;
    double t0 = 0.0;
    double t1 = 0.0;
    double t2 = 0.0;
};

using ClassifierSet = std::span<const Classifier, 16>;

// Chromaprint's published sets: A (its test1 set), B (test2, the one in use) and C
// (the same entries as B).
ClassifierSet classifier_set_a();
ClassifierSet classifier_set_b();
ClassifierSet classifier_set_c();

// The value of one classifier over the window starting at row x.
double classifier_value(const Classifier& c, const IntegralImage& image, std::size_t x);

// 0 .. 3 by the three thresholds.
int quantize(const Classifier& c, double value);

class FingerprintCalculator {
  public:
    explicit FingerprintCalculator(ClassifierSet classifiers);

    void reset();
    void consume_row(const ChromaRow& row);

    const std::vector<std::uint32_t>& values() const { return values_; }
    std::size_t max_width() const { return max_width_; }
    // Rows consumed since the last reset.
    std::size_t rows() const { return image_.total(); }

  private:
    ClassifierSet classifiers_;
    std::size_t max_width_ = 0;
    IntegralImage image_;
    std::vector<std::uint32_t> values_;
};

}  // namespace vz::printwell
