/*
 * Wraps FFTW's real transforms so that an object owns only its two buffers, while the plans belong
 * to a table shared by the process. Creating an object looks up or makes the plans for its size
 * under a lock; running a transform takes no lock and hands the shared plan that object's buffers.
 */
#include "detect/spectrum/fft.hpp"

#include <fftw3.h>

#include <map>
#include <mutex>
#include <new>
#include <utility>

namespace kelvarin::detect::spectrum {

namespace {

// FFTW's planner is not thread-safe; its plans, once made, are, with the new-array
// execute functions on buffers aligned as the plan's.
std::mutex& plannerMutex() {
  static std::mutex mutex;
  return mutex;
}

struct Plans {
  fftwf_plan forward = nullptr;
  fftwf_plan inverse = nullptr;
};

Plans plansFor(size_t size) {
  std::lock_guard lock(plannerMutex());
  static std::map<size_t, Plans> plans;
  auto found = plans.find(size);
  if (found != plans.end()) return found->second;
  const int n = static_cast<int>(size);
  // These arrays serve for planning only. The plans run later on other buffers, which must have
  // the same alignment and so come from the same allocator.
  float* time = fftwf_alloc_real(size);
  fftwf_complex* frequency = fftwf_alloc_complex(size / 2 + 1);
  if (time == nullptr || frequency == nullptr) throw std::bad_alloc();
  Plans made;
  made.forward = fftwf_plan_dft_r2c_1d(n, time, frequency, FFTW_ESTIMATE);
  made.inverse = fftwf_plan_dft_c2r_1d(n, frequency, time, FFTW_ESTIMATE);
  fftwf_free(time);
  fftwf_free(frequency);
  return plans.emplace(size, made).first->second;
}

}  // namespace

// Memory from FFTW's allocators must go back through fftwf_free, not delete.
void RealFft::FftwDeleter::operator()(void* memory) const {
  fftwf_free(memory);
}

RealFft::RealFft(size_t size)
    : size_(size),
      time_(fftwf_alloc_real(size)),
      frequency_(reinterpret_cast<std::complex<float>*>(fftwf_alloc_complex(size / 2 + 1))) {
  if (!time_ || !frequency_) throw std::bad_alloc();
  const Plans plans = plansFor(size);
  forwardPlan_ = plans.forward;
  inversePlan_ = plans.inverse;
}

// Frees the buffers but not the plans, which other objects of the same size may still use.
RealFft::~RealFft() = default;
RealFft::RealFft(RealFft&&) noexcept = default;
RealFft& RealFft::operator=(RealFft&&) noexcept = default;

void RealFft::forward() {
  fftwf_execute_dft_r2c(static_cast<fftwf_plan>(forwardPlan_), time_.get(),
                        reinterpret_cast<fftwf_complex*>(frequency_.get()));
}

void RealFft::inverse() {
  // A complex-to-real transform overwrites its input; the callers fill it anew each time.
  fftwf_execute_dft_c2r(static_cast<fftwf_plan>(inversePlan_),
                        reinterpret_cast<fftwf_complex*>(frequency_.get()), time_.get());
}

}  // namespace kelvarin::detect::spectrum
