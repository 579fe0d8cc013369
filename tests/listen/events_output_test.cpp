// The events file where it hurts: a file system that fills up, /dev/full, a FIFO with
// no reader, with readers that come and go, and with one that never reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstring>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "event_lines.hpp"
#include "listen_process.hpp"
#include "planted_sounds.hpp"
#include "scan/tool_run.hpp"

namespace kelvarin::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

size_t occurrencesOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Waits until the listener's standard error holds `part`.
bool saidWithin(ListenProcess& listener, const std::string& part, std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  while (listener.errors().find(part) == std::string::npos) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A tmpfs of 64 KiB of our own (we are root in the test machines), unmounted at the end.
class SmallFileSystem : public PlantedSounds {
 protected:
  void SetUp() override {
    PlantedSounds::SetUp();
    std::filesystem::create_directory(dir / "small");
    if (::mount("tmpfs", (dir / "small").c_str(), "tmpfs", 0, "size=64k") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    mounted = true;
  }
  void TearDown() override {
    if (mounted) ::umount2((dir / "small").c_str(), MNT_DETACH);
  }

  // Fills the file system up to `leftBytes` or less.
  void fill(const std::string& name, size_t leftBytes) {
    const int fd = ::open(path("small/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string page(4096, 'x');
    for (;;) {
      struct statvfs room {};
      ::fstatvfs(fd, &room);
      if (room.f_bavail * room.f_bsize <= leftBytes) break;
      if (::write(fd, page.data(), page.size()) <= 0) break;
    }
    ::close(fd);
  }

  bool mounted = false;
};

// The disk fills up while the listener writes: no line is ever torn, the failure is
// said once for the stretch, the lines go on once there is room again, and the exit
// status says that events were lost.
TEST_F(SmallFileSystem, AFullFileSystemNeverTearsALine) {
  fill("filler", 8 * 1024);
  const std::string events = path("small/events.jsonl");
  ListenProcess listener(listen({"--input", path("recording.wav"), "--realtime", "--events", events,
                                 "--status-every", "0.02"}),
                         dir.path());
  ASSERT_TRUE(saidWithin(
      listener, "cannot write the events to '" + events + "': No space left on device", 10s))
      << listener.errors();
  std::filesystem::remove(path("small/filler"));
  ASSERT_TRUE(saidWithin(listener, "the events are written to '" + events + "' again (", 5s))
      << listener.errors();
  EXPECT_EQ(listener.stop(SIGTERM), 2) << listener.errors();

  EXPECT_EQ(jsonLineProblems(events), "");
  const std::string text = readWhole(events);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(kindOf(lines.front()), "started");
  EXPECT_EQ(kindOf(lines.back()), "stopped");
  EXPECT_GT(std::stoi(field(lines.back(), "events_dropped")), 0);
  EXPECT_EQ(occurrencesOf(listener.errors(), "cannot write the events"), 1u) << listener.errors();
}

// Not one event can be written: the run ends at once, says why, and exits with 2.
TEST_F(SmallFileSystem, AnOutputThatTakesNoEventEndsTheRun) {
  fill("filler", 0);
  for (const std::string& events : {path("small/events.jsonl"), std::string("/dev/full")}) {
    SCOPED_TRACE(events);
    ListenProcess listener(
        listen({"--input", path("recording.wav"), "--realtime", "--events", events}), dir.path());
    EXPECT_EQ(listener.wait(5s), 2) << listener.errors();
    EXPECT_NE(listener.errors().find("cannot write the events to '" + events +
                                     "': No space left on device"),
              std::string::npos)
        << listener.errors();
    if (events != "/dev/full") {
      EXPECT_EQ(readWhole(events), "");
    }
  }
}

// A FIFO: a run without a reader never blocks (SIGTERM ends it at once), readers that
// come and go get whole lines, each going away is said, and SIGHUP while there is
// no reader opens the FIFO again without holding up the main thread.
TEST_F(PlantedSounds, AnEventsFifoNeverHoldsUpTheRunOrItsSignals) {
  const std::string fifo = path("events.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  {
    ListenProcess lonely(listen({"--input", path("recording.wav"), "--realtime", "--events", fifo}),
                         dir.path());
    std::this_thread::sleep_for(300ms);
    const auto stopping = Clock::now();
    EXPECT_EQ(lonely.stop(SIGTERM, 8s), 2) << lonely.errors();
    // A reader gets a moment to come for what waits, and another for the last event.
    EXPECT_LT(Clock::now() - stopping, 6s);
    EXPECT_NE(lonely.errors().find("no reader came before the run ended"), std::string::npos)
        << lonely.errors();
  }

  ListenProcess listener(listen({"--input", path("recording.wav"), "--realtime", "--events", fifo,
                                 "--status-every", "0.1"}),
                         dir.path());
  // Reads what the FIFO gives for a while, until `part` has come.
  auto readUntil = [&](const std::string& part) {
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    std::string text;
    const auto deadline = Clock::now() + 5s;
    while (text.find(part) == std::string::npos && Clock::now() < deadline) {
      pollfd wait{reader, POLLIN, 0};
      ::poll(&wait, 1, 50);
      char buffer[4096];
      const ssize_t n = ::read(reader, buffer, sizeof buffer);
      if (n > 0) text.append(buffer, static_cast<size_t>(n));
    }
    ::close(reader);
    return text;
  };
  const std::string first = readUntil("\"event\":\"status\"");
  EXPECT_NE(first.find("\"event\":\"started\""), std::string::npos) << first;
  ASSERT_TRUE(saidWithin(listener, "the reader of the events FIFO '" + fifo + "' went away", 5s))
      << listener.errors();
  kill(listener.pid(), SIGHUP);
  std::this_thread::sleep_for(300ms);
  const std::string second = readUntil("\"event\":\"reloaded\"");
  EXPECT_NE(second.find("\"event\":\"reloaded\""), std::string::npos) << second;
  ASSERT_TRUE(saidWithin(listener, "went away; the events wait for the next one", 5s));
  std::this_thread::sleep_for(300ms);
  const auto stopping = Clock::now();
  EXPECT_EQ(listener.stop(SIGTERM, 8s), 2) << listener.errors();
  EXPECT_LT(Clock::now() - stopping, 6s) << "the main thread was held up";
  EXPECT_EQ(occurrencesOf(listener.errors(), "went away"), 2u) << listener.errors();
  EXPECT_EQ(listener.errors().find("syncing"), std::string::npos) << "a FIFO is not synced";
  for (const std::string& text : {first, second}) {
    const std::string whole = text.substr(0, text.rfind('\n') + 1);
    EXPECT_EQ(jsonLineProblemsIn(whole, dir / "read.jsonl"), "") << text;
  }
}

// A reader that never reads: the events wait, and are dropped when their queue is
// full, but detection, the log and the commands go on as if nothing were wrong.
TEST_F(PlantedSounds, AStuckEventsReaderHoldsUpNeitherDetectionNorTheOtherSinks) {
  const std::string fifo = path("events.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  const std::string junk(4096, 'j');
  while (::write(filler, junk.data(), junk.size()) > 0) {
  }
  const auto began = Clock::now();
  ListenProcess listener(
      listen({"--input", path("recording.wav"), "--events", fifo, "--status-every", "0.01", "--log",
              path("listing.lst"), "--on-match", "sh", "-c",
              "printf '%s\\n' \"$KELVARIN_NAME\" >> \"$0\"", path("names.txt")}),
      dir.path());
  auto logHolds = [&](size_t entries) {
    return occurrencesOf(readWhole(dir / "listing.lst"), "\r\n") >= entries;
  };
  while (!logHolds(4) && Clock::now() - began < 5s) std::this_thread::sleep_for(20ms);
  EXPECT_LT(Clock::now() - began, 3s) << "the log waited for the events";
  const std::string log = readWhole(dir / "listing.lst");
  EXPECT_EQ(occurrencesOf(log, "Start:"), 1u) << log;
  EXPECT_NE(log.find("   a\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("   b"), std::string::npos) << log;
  EXPECT_EQ(listener.wait(10s), 2) << listener.errors();
  EXPECT_EQ(readWhole(dir / "names.txt"), "a\nb\n");
  EXPECT_EQ(occurrencesOf(readWhole(dir / "listing.lst"), "Finish:"), 1u);
  EXPECT_NE(listener.errors().find("the reader took nothing more before the run ended"),
            std::string::npos)
      << listener.errors();
  ::close(filler);
  ::close(reader);
}

}  // namespace
}  // namespace kelvarin::testing
