#pragma once
// Where the lines about the sound devices go while the machine runs (one
// missing at start-up, one lost or back during the run, the counts at exit):
// to standard error at once, or, while the terminal front-end owns the
// terminal, kept and printed when it gives the terminal back. With a log file
// each line is also appended there at once, with the date and time in front,
// and synced, so that it survives a crash of the run or of the machine.
#include <filesystem>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvarin::host {

// A bad choice that only shows when it is opened: a file that is no audio,
// an output file or a log that cannot be created. what() says which option
// and why.
class AudioSetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AudioReports {
 public:
  explicit AudioReports(std::ostream& out);
  ~AudioReports();
  AudioReports(const AudioReports&) = delete;
  AudioReports& operator=(const AudioReports&) = delete;

  // Appends to `file` from now on. Throws AudioSetupError naming it.
  void logTo(const std::filesystem::path& file);
  // One line, without its line end.
  void report(const std::string& line);
  // Keeps the lines for standard error from now on (the log still gets them).
  void hold();
  // Prints what was kept, and the lines from now on at once.
  void release();

 private:
  void writeToLog(const std::string& line);

  std::ostream& out_;
  bool holding_ = false;
  std::vector<std::string> kept_;
  std::filesystem::path logFile_;
  int logFd_ = -1;
};

}  // namespace kelvarin::host
