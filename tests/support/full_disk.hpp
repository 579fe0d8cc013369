#pragma once
// A disk that fills up after so many bytes of a file, for as long as this
// lives: writes past the limit stop short, as they do on a full disk.
#include <signal.h>
#include <sys/resource.h>

namespace kelvarin::testing {

class FullDisk {
 public:
  explicit FullDisk(rlim_t bytesPerFile) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);  // a short write instead of the signal
    rlimit limit = saved_;
    limit.rlim_cur = bytesPerFile;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FullDisk() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  rlimit saved_{};
  sighandler_t previous_ = SIG_DFL;
};

}  // namespace kelvarin::testing
