#pragma once

// Real transforms of one size through FFTW (single precision), with buffers that FFTW
// aligns for its SIMD kernels. Plans are made once per size for the whole process,
// with FFTW_ESTIMATE, so every run takes the same plan and gives the same bits.

#include <complex>
#include <cstddef>
#include <memory>
#include <span>

namespace kelvarin::detect::spectrum {

class RealFft {
 public:
  // `size` is even. Safe to create and use from several threads, one object each.
  explicit RealFft(size_t size);
  ~RealFft();
  RealFft(RealFft&&) noexcept;
  RealFft& operator=(RealFft&&) noexcept;

  size_t size() const { return size_; }
  size_t bins() const { return size_ / 2 + 1; }

  // The buffers the transforms read and write.
  std::span<float> time() { return {time_.get(), size_}; }
  std::span<std::complex<float>> frequency() { return {frequency_.get(), bins()}; }

  void forward();  // time() to frequency()
  // frequency() to time(), unscaled: a forward then an inverse multiplies by size().
  void inverse();

 private:
  struct FftwDeleter {
    void operator()(void* memory) const;
  };
  size_t size_;
  std::unique_ptr<float[], FftwDeleter> time_;
  std::unique_ptr<std::complex<float>[], FftwDeleter> frequency_;
  void* forwardPlan_;
  void* inversePlan_;
};

}  // namespace kelvarin::detect::spectrum
