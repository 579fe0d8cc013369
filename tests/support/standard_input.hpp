#pragma once
// Standard input of the test's own process, fed as a producer feeds a pipe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

namespace kelvarin::testing {

// A pipe that a thread of its own fills with `bytes` and closes, as a producer would.
// A reader that stops early ends the writing (the write fails; SIGPIPE is ignored).
class PipeFeeder {
 public:
  explicit PipeFeeder(std::string bytes) {
    std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    readEnd = ends[0];
    writer_ = std::jthread([fd = ends[1], bytes = std::move(bytes)] {
      for (size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) break;
        done += static_cast<size_t>(wrote);
      }
      ::close(fd);
    });
  }
  int readEnd = -1;  // taken over by whoever reads it

 private:
  std::jthread writer_;
};

// Standard input of this process comes from `fd` (which it takes) while the object
// lives. Declared after a PipeFeeder, it goes first and so closes the pipe's end.
class StandardInputFrom {
 public:
  explicit StandardInputFrom(int fd) : saved_(::dup(STDIN_FILENO)) {
    EXPECT_GE(fd, 0);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
  }
  ~StandardInputFrom() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }
  StandardInputFrom(const StandardInputFrom&) = delete;
  StandardInputFrom& operator=(const StandardInputFrom&) = delete;

 private:
  int saved_;
};

}  // namespace kelvarin::testing
