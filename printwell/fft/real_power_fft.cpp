#include "printwell/fft/real_power_fft.h"

#include <fftw3.h>
#include <fmt/core.h>

#include <cmath>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace vz::printwell {

namespace {
// FFTW's planner is not thread-safe; plans are made and destroyed under this lock.
std::mutex& planner_mutex() {
    static std::mutex m;
    return m;
}
}  // namespace

std::vector<float> make_window(std::size_t n) {
    std::vector<float> w(n);
    const float last = static_cast<float>(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i + i) * 3.1415927f / last;
        w[i] = (std::cos(t) * -0.46f + 0.54f) * 0.000030517578125f;
    }
    return w;
}

RealPowerFft::RealPowerFft(std::size_t n) : n_(n) {
    if (n < 4 || n % 4 != 0) throw std::logic_error(fmt::format(kRealPowerFftLengthText, n));
    const std::size_t half = n / 2;
    {
        std::lock_guard lock(planner_mutex());
        frame_ = fftwf_alloc_real(n);
        work_ = reinterpret_cast<float*>(fftwf_alloc_complex(half));
        if (frame_ == nullptr || work_ == nullptr) {
            release();
            throw std::bad_alloc();
        }
        plan_ =
            fftwf_plan_dft_1d(static_cast<int>(half), reinterpret_cast<fftwf_complex*>(frame_),
                              reinterpret_cast<fftwf_complex*>(work_), FFTW_FORWARD, FFTW_ESTIMATE);
    }
    if (plan_ == nullptr) {
        release();
        throw std::bad_alloc();
    }
    std::fill(frame_, frame_ + n, 0.0f);
    const double quotient = -6.283185307179586 / static_cast<double>(n);
    const std::size_t count = n / 4 - 1;
    cos_.resize(count);
    sin_.resize(count);
    for (std::size_t k = 1; k <= count; ++k) {
        const double theta = static_cast<double>(k) * quotient;
        cos_[k - 1] = static_cast<float>(std::cos(theta)) * 0.5f;
        sin_[k - 1] = static_cast<float>(std::sin(theta)) * 0.5f;
    }
}

void RealPowerFft::release() {
    std::lock_guard lock(planner_mutex());
    if (plan_ != nullptr) fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
    if (frame_ != nullptr) fftwf_free(frame_);
    if (work_ != nullptr) fftwf_free(work_);
    plan_ = nullptr;
    frame_ = nullptr;
    work_ = nullptr;
}

RealPowerFft::~RealPowerFft() {
    if (plan_ != nullptr || frame_ != nullptr || work_ != nullptr) release();
}

RealPowerFft::RealPowerFft(RealPowerFft&& other) noexcept
    : n_(std::exchange(other.n_, 0)),
      frame_(std::exchange(other.frame_, nullptr)),
      work_(std::exchange(other.work_, nullptr)),
      plan_(std::exchange(other.plan_, nullptr)),
      cos_(std::move(other.cos_)),
      sin_(std::move(other.sin_)) {}

RealPowerFft& RealPowerFft::operator=(RealPowerFft&& other) noexcept {
    if (this != &other) {
        if (plan_ != nullptr || frame_ != nullptr || work_ != nullptr) release();
        n_ = std::exchange(other.n_, 0);
        frame_ = std::exchange(other.frame_, nullptr);
        work_ = std::exchange(other.work_, nullptr);
        plan_ = std::exchange(other.plan_, nullptr);
        cos_ = std::move(other.cos_);
        sin_ = std::move(other.sin_);
    }
    return *this;
}

void RealPowerFft::real_fft_power_pairs(std::span<float> power) {
    const std::size_t half = n_ / 2;
    const std::size_t quarter = n_ / 4;
    if (cos_.size() != sin_.size()) throw std::logic_error(kTwiddleMismatchText);
    if (cos_.size() + 1 > quarter) throw std::logic_error(kTooManyTwiddlesText);
    if (power.size() < half + 1) throw std::logic_error(kPowerTooShortText);

    fftwf_execute(static_cast<fftwf_plan>(plan_));
    const float* z = work_;  // interleaved re, im
    auto re = [z](std::size_t k) { return z[2 * k]; };
    auto im = [z](std::size_t k) { return z[2 * k + 1]; };

    const float dc = re(0) + im(0);
    const float nyquist = re(0) - im(0);
    power[0] = dc * dc;
    power[half] = nyquist * nyquist;
    power[quarter] = re(quarter) * re(quarter) + im(quarter) * im(quarter);
    for (std::size_t k = 1; k < quarter; ++k) {
        const float a = re(k);
        const float b = im(k);
        const float d = re(half - k);
        const float c = im(half - k);
        const float ck = cos_[k - 1];
        const float sk = sin_[k - 1];
        const float e = (a + d) * 0.5f;
        const float g = (b - c) * 0.5f;
        const float f = (a - d) * sk + (b + c) * ck;
        const float w = sk * (b + c) - ck * (a - d);
        const float p1 = e + f;
        const float p2 = g + w;
        const float q1 = w - g;
        const float q2 = e - f;
        power[k] = p1 * p1 + p2 * p2;
        power[half - k] = q1 * q1 + q2 * q2;
    }
}

void window_apply(std::span<const float> input, std::span<const float> window,
                  std::span<float> output) {
    if (input.size() != window.size() || output.size() != window.size()) {
        throw std::logic_error(
            fmt::format(kWindowApplyMismatchText, input.size(), window.size(), output.size()));
    }
    for (std::size_t i = 0; i < input.size(); ++i) output[i] = input[i] * window[i];
}

}  // namespace vz::printwell
