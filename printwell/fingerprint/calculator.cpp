#include "printwell/fingerprint/calculator.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vz::printwell {

namespace {

constexpr std::array<Classifier, 16> kSetA = {{
    {0, 0, 3, 15, 2.10543, 2.45354, 2.69414},
    {1, 0, 4, 14, -0.345922, 0.0463746, 0.446251},
    {1, 4, 4, 11, -0.392132, 0.0291077, 0.443391},
    {3, 0, 4, 14, -0.192851, 0.00583535, 0.204053},
    {2, 8, 2, 4, -0.0771619, -0.00991999, 0.0575406},
    {5, 6, 2, 15, -0.710437, -0.518954, -0.330402},
    {1, 9, 2, 16, -0.353724, -0.0189719, 0.289768},
    {3, 4, 2, 10, -0.128418, -0.0285697, 0.0591791},
    {3, 9, 2, 16, -0.139052, -0.0228468, 0.0879723},
    {2, 1, 3, 6, -0.133562, 0.00669205, 0.155012},
    {3, 3, 6, 2, -0.0267, 0.00804829, 0.0459773},
    {2, 8, 1, 10, -0.0972417, 0.0152227, 0.129003},
    {3, 4, 4, 14, -0.141434, 0.00374515, 0.149935},
    {5, 4, 2, 15, -0.64035, -0.466999, -0.285493},
    {5, 9, 2, 3, -0.322792, -0.254258, -0.174278},
    {2, 1, 8, 4, -0.0741375, -0.00590933, 0.0600357},
}};

constexpr std::array<Classifier, 16> kSetB = {{
    {0, 4, 3, 15, 1.98215, 2.35817, 2.63523},
    {4, 4, 6, 15, -1.03809, -0.651211, -0.282167},
    {1, 0, 4, 16, -0.298702, 0.119262, 0.558497},
    {3, 8, 2, 12, -0.105439, 0.0153946, 0.135898},
    {3, 4, 4, 8, -0.142891, 0.0258736, 0.200632},
    {4, 0, 3, 5, -0.826319, -0.590612, -0.368214},
    {1, 2, 2, 9, -0.557409, -0.233035, 0.0534525},
    {2, 7, 3, 4, -0.0646826, 0.00620476, 0.0784847},
    {2, 6, 2, 16, -0.192387, -0.029699, 0.215855},
    {2, 1, 3, 2, -0.0397818, -0.00568076, 0.0292026},
    {5, 10, 1, 15, -0.53823, -0.369934, -0.190235},
    {3, 6, 2, 10, -0.124877, 0.0296483, 0.139239},
    {2, 1, 1, 14, -0.101475, 0.0225617, 0.231971},
    {3, 5, 6, 4, -0.0799915, -0.00729616, 0.063262},
    {1, 9, 2, 12, -0.272556, 0.019424, 0.302559},
    {3, 4, 2, 14, -0.164292, -0.0321188, 0.0846339},
}};

constexpr std::array<Classifier, 16> kSetC = kSetB;

constexpr std::uint32_t kGray[4] = {0, 1, 3, 2};

inline double ratio(double a, double b) {
    return std::log((a + 1.0) / (b + 1.0));
}

}  // namespace

ClassifierSet classifier_set_a() {
    return ClassifierSet(kSetA);
}
ClassifierSet classifier_set_b() {
    return ClassifierSet(kSetB);
}
ClassifierSet classifier_set_c() {
    return ClassifierSet(kSetC);
}

double classifier_value(const Classifier& c, const IntegralImage& img, std::size_t x) {
    const std::size_t y = c.y;
    const std::size_t h = c.height;
    const std::size_t w = c.width;
    const std::size_t h2 = h / 2;
    const std::size_t w2 = w / 2;
    const std::size_t h3 = h / 3;
    const std::size_t w3 = w / 3;
    switch (c.kind) {
        case 0:
            return std::log(img.area(x, y, x + w, y + h) + 1.0);
        case 1:
            return ratio(img.area(x, y + h2, x + w, y + h), img.area(x, y, x + w, y + h2));
        case 2:
            return ratio(img.area(x + w2, y, x + w, y + h), img.area(x, y, x + w2, y + h));
        case 3:
            return ratio(img.area(x, y + h2, x + w2, y + h) + img.area(x + w2, y, x + w, y + h2),
                         img.area(x, y, x + w2, y + h2) + img.area(x + w2, y + h2, x + w, y + h));
        case 4:
            return ratio(img.area(x, y + h3, x + w, y + 2 * h3),
                         img.area(x, y, x + w, y + h3) + img.area(x, y + 2 * h3, x + w, y + h));
        case 5:
            return ratio(img.area(x + w3, y, x + 2 * w3, y + h),
                         img.area(x, y, x + w3, y + h) + img.area(x + 2 * w3, y, x + w, y + h));
        default:
            return 0.0;
    }
}

int quantize(const Classifier& c, double value) {
    if (value < c.t1) return value < c.t0 ? 0 : 1;
    return value < c.t2 ? 2 : 3;
}

FingerprintCalculator::FingerprintCalculator(ClassifierSet classifiers)
    : classifiers_(classifiers) {
    for (const Classifier& c : classifiers_)
        max_width_ = std::max<std::size_t>(max_width_, c.width);
}

void FingerprintCalculator::reset() {
    image_.reset();
    values_.clear();
}

void FingerprintCalculator::consume_row(const ChromaRow& row) {
    image_.add_row(row);
    if (image_.total() < max_width_) return;
    const std::size_t x = image_.total() - max_width_;
    std::uint32_t bits = 0;
    for (const Classifier& c : classifiers_) {
        bits = (bits << 2) | kGray[quantize(c, classifier_value(c, image_, x))];
    }
    values_.push_back(bits);
}

}  // namespace vz::printwell
