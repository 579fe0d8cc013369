/*
 * Fans each published message out to the clients' buffers and lets each connection thread collect
 * its own. One mutex guards the client list, every buffer and the counts, and one condition
 * variable serves all waits. A connection thread joins, calls next() until it returns false, then
 * leaves, which is what close() waits for.
 */
#include "event_streams.hpp"

#include <algorithm>
#include <utility>

namespace kelvarin::listen {

struct EventStreams::Client {
  bool internalToo = false;
  bool cutOff = false;
  std::deque<std::shared_ptr<const std::string>> waiting;
};

std::shared_ptr<EventStreams::Client> EventStreams::join(std::string first, bool internalToo) {
  const std::lock_guard lock(mutex_);
  if (closed_ || clients_.size() >= MAX_CLIENTS) return nullptr;
  auto client = std::make_shared<Client>();
  client->internalToo = internalToo;
  if (!first.empty())
    client->waiting.push_back(std::make_shared<const std::string>(std::move(first)));
  clients_.push_back(client);
  return client;
}

void EventStreams::leave(const std::shared_ptr<Client>& client) {
  {
    const std::lock_guard lock(mutex_);
    std::erase(clients_, client);
  }
  changed_.notify_all();
}

void EventStreams::cutOff(Client& client) {
  const std::lock_guard lock(mutex_);
  // The exchange makes a second call do nothing, so a client is counted once whether publish() or
  // its own thread cut it off first.
  if (std::exchange(client.cutOff, true)) return;
  client.waiting.clear();
  ++cutOff_;
}

void EventStreams::publish(const std::string& message, bool internal) {
  std::shared_ptr<const std::string> shared;
  {
    const std::lock_guard lock(mutex_);
    for (const std::shared_ptr<Client>& client : clients_) {
      if (client->cutOff || (internal && !client->internalToo)) continue;
      // With 512 messages waiting, the next one is not queued: it ends the stream and frees the
      // buffer.
      if (client->waiting.size() >= CLIENT_BUFFER) {
        client->cutOff = true;
        client->waiting.clear();
        ++cutOff_;
        continue;
      }
      // Copied once, when the first client takes it; the other buffers share that copy.
      if (!shared) shared = std::make_shared<const std::string>(message);
      client->waiting.push_back(shared);
    }
  }
  changed_.notify_all();
}

bool EventStreams::next(Client& client, std::string& messages, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // A timeout with nothing waiting still returns true and leaves `messages` as it was, so false
  // always means the stream is over.
  changed_.wait_for(lock, wait,
                    [&] { return client.cutOff || closed_ || !client.waiting.empty(); });
  if (client.cutOff) return false;
  if (closed_ && client.waiting.empty()) return false;
  for (const auto& message : client.waiting) messages += *message;
  client.waiting.clear();
  return true;
}

void EventStreams::close(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  closed_ = true;
  changed_.notify_all();
  // The wait releases the mutex, without which no client could fetch its last messages or leave.
  changed_.wait_for(lock, wait, [this] { return clients_.empty(); });
}

uint64_t EventStreams::connected() const {
  const std::lock_guard lock(mutex_);
  return clients_.size();
}

uint64_t EventStreams::cutOff() const {
  const std::lock_guard lock(mutex_);
  return cutOff_;
}

}  // namespace kelvarin::listen
