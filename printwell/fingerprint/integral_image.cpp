#include "printwell/fingerprint/integral_image.h"

namespace vz::printwell {

void IntegralImage::reset() {
    data_.clear();
    width_ = 0;
    total_ = 0;
}

void IntegralImage::add_row(std::span<const double> row) {
    if (width_ == 0) {
        width_ = row.size();
        data_.assign(kRows * width_, 0.0);
    }
    double* slot = data_.data() + (total_ % kRows) * width_;
    double s = 0.0;
    for (std::size_t j = 0; j < width_; ++j) {
        s += row[j];
        slot[j] = s;
    }
    if (total_ > 0) {
        const double* previous = data_.data() + ((total_ - 1) % kRows) * width_;
        for (std::size_t j = 0; j < width_; ++j) slot[j] = previous[j] + slot[j];
    }
    ++total_;
}

double IntegralImage::area(std::size_t x1, std::size_t y1, std::size_t x2, std::size_t y2) const {
    if (x1 == x2 || y1 == y2) return 0.0;
    double s = at(x2 - 1, y2 - 1);
    if (x1 > 0) s -= at(x1 - 1, y2 - 1);
    if (y1 > 0) s -= at(x2 - 1, y1 - 1);
    if (x1 > 0 && y1 > 0) s += at(x1 - 1, y1 - 1);
    return s;
}

}  // namespace vz::printwell
