#pragma once
// A rolling integral image of chroma rows: the last 257 rows, each holding the sums of
// all rows so far up to each pitch class.

#include <cstddef>
#include <span>
#include <vector>

namespace vz::printwell {

class IntegralImage {
  public:
    static constexpr std::size_t kRows = 257;

    void reset();
    void add_row(std::span<const double> row);

    // Sum over rows x1 .. x2 - 1 and columns y1 .. y2 - 1; rows must still be held
    // (total - 256 <= x1 <= x2 <= total).
    double area(std::size_t x1, std::size_t y1, std::size_t x2, std::size_t y2) const;

    std::size_t total() const { return total_; }
    std::size_t width() const { return width_; }

  private:
    double at(std::size_t row, std::size_t column) const {
        return data_[(row % kRows) * width_ + column];
    }

    std::vector<double> data_;
    std::size_t width_ = 0;
    std::size_t total_ = 0;
};

}  // namespace vz::printwell
