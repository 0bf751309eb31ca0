#pragma once
// Spectrum to chroma: the power of the FFT bins between two frequencies summed into
// the 12 pitch classes (0 = A ... 11 = G sharp), a five-tap filter over consecutive
// rows and normalisation to unit length.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vz::printwell {

using ChromaRow = std::array<double, 12>;

struct NoteRun {
    std::size_t first = 0;  // first bin
    std::size_t end = 0;    // one past the last bin
    std::uint8_t note = 0;
};

class ChromaExtractor {
  public:
    ChromaExtractor(double min_freq, double max_freq, std::size_t frame_size,
                    std::uint32_t sample_rate, bool interpolate);

    // power: frame_size / 2 + 1 values.
    ChromaRow extract_chroma(std::span<const float> power) const;

    std::size_t first_bin() const { return first_bin_; }
    std::size_t last_bin() const { return last_bin_; }
    const std::vector<NoteRun>& runs() const { return runs_; }
    std::uint8_t note(std::size_t bin) const { return notes_[bin]; }

  private:
    std::vector<std::uint8_t> notes_;
    std::vector<double> fractions_;
    std::vector<NoteRun> runs_;
    std::size_t first_bin_ = 0;
    std::size_t last_bin_ = 0;
    bool interpolate_ = false;
};

class ChromaFilter {
  public:
    static constexpr std::size_t kRing = 8;

    // At most kRing coefficients.
    explicit ChromaFilter(std::span<const double> coefficients);

    void reset();

    // Stores the row; gives true and the filtered row in out once enough rows are held.
    bool push(const ChromaRow& row, ChromaRow& out);

  private:
    std::vector<double> coefficients_;
    std::array<ChromaRow, kRing> ring_{};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

// Scales the row to Euclidean length 1; rows of length below 0.01 become zero.
void normalize_chroma(ChromaRow& row);

}  // namespace vz::printwell
