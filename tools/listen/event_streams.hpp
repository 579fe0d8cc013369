#pragma once

// The clients of /events (server-sent events), each with a bounded buffer of its own:
// the http sink publishes every event to all of them without waiting for any, and
// each client's connection thread writes what its buffer holds. A client that falls
// a whole buffer behind (a browser that stopped reading, a stuck reader) is cut off
// and counted; its browser connects again and starts from the page's state afresh,
// so a page never shows a stream with a gap.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kelvarin::listen {

class EventStreams {
 public:
  static constexpr size_t MAX_CLIENTS = 10;
  static constexpr size_t CLIENT_BUFFER = 512;  // messages

  struct Client;

  // A new client whose stream begins with `first` (may be empty); `internalToo`: it
  // gets the internal messages as well (the page's). None when MAX_CLIENTS are
  // connected, or the streams are closed.
  std::shared_ptr<Client> join(std::string first, bool internalToo);
  void leave(const std::shared_ptr<Client>& client);

  // Any thread; never waits but for the lock. `internal`: for the page's clients only.
  void publish(const std::string& message, bool internal);

  // The client's connection thread: everything its buffer holds, appended to
  // `messages`, waiting at most `wait` for some. False when its stream is over: it was
  // cut off, or the streams are closed and it has nothing left.
  bool next(Client& client, std::string& messages, std::chrono::milliseconds wait);

  // The client's connection cannot take a write: it is cut off as one that fell a
  // buffer behind is.
  void cutOff(Client& client);

  // No more clients; each stream ends once it has written what it holds. Then waits
  // up to `wait` for them to leave.
  void close(std::chrono::milliseconds wait);

  uint64_t connected() const;
  uint64_t cutOff() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;  // a message, a client gone, or the close
  std::vector<std::shared_ptr<Client>> clients_;
  uint64_t cutOff_ = 0;
  bool closed_ = false;
};

}  // namespace kelvarin::listen
