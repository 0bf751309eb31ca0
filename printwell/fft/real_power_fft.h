#pragma once
// Power spectrum of a real frame of N samples through one complex FFT of N / 2 points
// (FFTW, single precision, planned once) and a linear pass that splits the halves.

#include <cstddef>
#include <span>
#include <vector>

namespace vz::printwell {

inline constexpr char kRealPowerFftLengthText[] = "RealPowerFft: length {} is not a multiple of 4";
inline constexpr char kWindowApplyMismatchText[] =
    "window_apply: length mismatch (input={}, window={}, output={})";
inline constexpr char kTwiddleMismatchText[] = "real_fft_power_pairs: twiddle length mismatch";
inline constexpr char kTooManyTwiddlesText[] = "real_fft_power_pairs: too many twiddles";
inline constexpr char kPowerTooShortText[] = "real_fft_power_pairs: power too short";

// The Hamming window of n points in single precision, scaled by 2^-15.
std::vector<float> make_window(std::size_t n);

class RealPowerFft {
  public:
    // n a multiple of 4 and at least 4; anything else is a programming error
    // (std::logic_error with kRealPowerFftLengthText).
    explicit RealPowerFft(std::size_t n);
    ~RealPowerFft();
    RealPowerFft(RealPowerFft&& other) noexcept;
    RealPowerFft& operator=(RealPowerFft&& other) noexcept;
    RealPowerFft(const RealPowerFft&) = delete;
    RealPowerFft& operator=(const RealPowerFft&) = delete;

    std::size_t size() const { return n_; }

    // The frame buffer the transform reads: N singles.
    std::span<float> frame() { return {frame_, n_}; }

    // The power spectrum of frame() into power (N/2 + 1 values): the squared magnitude
    // of each bin of the unnormalised DFT.
    void real_fft_power_pairs(std::span<float> power);

    std::span<const float> cos_twiddles() const { return cos_; }
    std::span<const float> sin_twiddles() const { return sin_; }

  private:
    void release();

    std::size_t n_ = 0;
    float* frame_ = nullptr;  // FFTW's allocation; read as N/2 complex values
    float* work_ = nullptr;   // N/2 complex values
    void* plan_ = nullptr;
    std::vector<float> cos_;
    std::vector<float> sin_;
};

// Multiplies input by window into output, all three of one length.
void window_apply(std::span<const float> input, std::span<const float> window,
                  std::span<float> output);

}  // namespace vz::printwell
