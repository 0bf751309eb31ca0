#include "printwell/chroma/extractor.h"

#include <cmath>
#include <stdexcept>

namespace vz::printwell {

namespace {
// v rounded to the nearest integer, halves away from zero.
long round_half_away(double v) {
    return std::lround(v);
}
}  // namespace

ChromaExtractor::ChromaExtractor(double min_freq, double max_freq, std::size_t frame_size,
                                 std::uint32_t sample_rate, bool interpolate)
    : notes_(frame_size, 0), fractions_(frame_size, 0.0), interpolate_(interpolate) {
    const double n = static_cast<double>(frame_size);
    const double rate = static_cast<double>(sample_rate);
    const long first = std::max(1L, round_half_away(min_freq * n / rate));
    const long last =
        std::min(static_cast<long>(frame_size / 2), round_half_away(max_freq * n / rate));
    first_bin_ = static_cast<std::size_t>(first);
    last_bin_ = static_cast<std::size_t>(std::max(last, first));
    for (std::size_t i = first_bin_; i < last_bin_; ++i) {
        const double f = (static_cast<double>(i) * rate) / n / 27.5;
        const double o = std::log(f) / 0.6931471805599453;
        const double x = 12.0 * (o - std::floor(o));
        const auto note = static_cast<std::uint8_t>(x);
        notes_[i] = note;
        fractions_[i] = x - note;
        if (!runs_.empty() && runs_.back().note == note) {
            runs_.back().end = i + 1;
        } else {
            runs_.push_back(NoteRun{i, i + 1, note});
        }
    }
}

ChromaRow ChromaExtractor::extract_chroma(std::span<const float> power) const {
    ChromaRow row{};
    if (!interpolate_) {
        for (const NoteRun& run : runs_) {
            double& cell = row[run.note];
            for (std::size_t i = run.first; i < run.end; ++i) cell += static_cast<double>(power[i]);
        }
        return row;
    }
    for (std::size_t i = first_bin_; i < last_bin_; ++i) {
        const std::uint8_t a = notes_[i];
        const double d = fractions_[i];
        const double p = static_cast<double>(power[i]);
        std::size_t neighbour = a;
        double weight = 1.0;
        if (d < 0.5) {
            neighbour = (a + 11u) % 12u;
            weight = d + 0.5;
        } else if (d > 0.5) {
            neighbour = (a + 1u) % 12u;
            weight = 1.5 - d;
        }
        row[a] += weight * p;
        row[neighbour] += (1.0 - weight) * p;
    }
    return row;
}

ChromaFilter::ChromaFilter(std::span<const double> coefficients)
    : coefficients_(coefficients.begin(), coefficients.end()) {
    if (coefficients_.empty() || coefficients_.size() > kRing) {
        throw std::logic_error("ChromaFilter: between 1 and 8 coefficients");
    }
}

void ChromaFilter::reset() {
    for (ChromaRow& r : ring_) r.fill(0.0);
    head_ = 0;
    count_ = 0;
}

bool ChromaFilter::push(const ChromaRow& row, ChromaRow& out) {
    ring_[(head_ + count_) % kRing] = row;
    ++count_;
    if (count_ < coefficients_.size()) return false;
    for (std::size_t j = 0; j < 12; ++j) {
        double sum = 0.0;
        for (std::size_t i = 0; i < coefficients_.size(); ++i) {
            sum += coefficients_[i] * ring_[(head_ + i) % kRing][j];
        }
        out[j] = sum;
    }
    head_ = (head_ + 1) % kRing;
    --count_;
    return true;
}

void normalize_chroma(ChromaRow& row) {
    double s = 0.0;
    for (double v : row) s += v * v;
    if (!(s > 0.0) || std::sqrt(s) < 0.01) {
        row.fill(0.0);
        return;
    }
    const double scale = 1.0 / std::sqrt(s);
    for (double& v : row) v *= scale;
}

}  // namespace vz::printwell
