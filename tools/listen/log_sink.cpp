// --log FILE: the program's detection log (listing.lst) kept from the events: the
// Start entry from started, a coincidence entry for each occurrence (the time its
// sound began), the Finish entry from stopped (detection_log_file.hpp).

#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "common/command_line.hpp"
#include "detection_log_file.hpp"
#include "event_sinks.hpp"

namespace kelvarin::listen {

namespace {

class LogSink final : public EventSink {
 public:
  LogSink(std::filesystem::path file, SinkContext& context)
      : log_(std::move(file)), context_(context) {}

  bool take(const EventRecord& event) override {
    std::optional<std::string> failure;
    if (event.kind() == "started") {
      std::vector<std::string> names;
      for (const Json& pattern : event.fields().at("patterns")) {
        names.push_back(pattern.at("name").get<std::string>());
      }
      failure = log_.start(event.time(), names);
    } else if (event.kind() == "occurrence") {
      failure = log_.coincidence(event.soundStart().value_or(event.time()),
                                 event.fields().at("name").get<std::string>());
    } else if (event.kind() == "stopped") {
      failure = log_.finish(event.time());
    } else {
      return true;
    }
    if (!failure) {
      failing_ = false;
      return true;
    }
    if (!failing_) context_.complain("cannot write to '" + log_.file().string() + "': " + *failure);
    failing_ = true;
    return false;
  }

 private:
  DetectionLogFile log_;
  SinkContext& context_;
  bool failing_ = false;  // one message for each stretch of failures
};

}  // namespace

std::unique_ptr<EventSink> openLogSink(const ListenOptions& options, SinkContext& context) {
  if (!options.logFile) return nullptr;
  // Refused at the start when it cannot be written at all; each entry opens it anew.
  const int fd = ::open(options.logFile->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    throw tools::ToolError("cannot write to the log '" + *options.logFile +
                           "': " + std::strerror(errno));
  }
  ::close(fd);
  return std::make_unique<LogSink>(*options.logFile, context);
}

}  // namespace kelvarin::listen
