#pragma once
// A lock-free ring between exactly one producer thread and one consumer
// thread: an audio device's callback on one side, the machine on the other.
// Neither side ever waits for the other. A write that finds the ring full
// keeps what fits and drops the rest (the newest samples, the only ones the
// producer may drop without touching the consumer's index); a read that finds
// too little fills the rest with a given value. Both are counted, so a run can
// report how often the two clocks drifted apart.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kelvarin::host {

template <typename T>
class SpscRing {
 public:
  // The capacity is rounded up to a power of two so that the indexes can run
  // freely and wrap by masking.
  explicit SpscRing(size_t minimumCapacity)
      : slots_(std::bit_ceil(std::max<size_t>(minimumCapacity, 1))), mask_(slots_.size() - 1) {}
  SpscRing(const SpscRing&) = delete;
  SpscRing& operator=(const SpscRing&) = delete;

  size_t capacity() const { return slots_.size(); }

  // Producer: appends what fits, returns how many were stored.
  size_t write(std::span<const T> items) {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    const size_t head = head_.load(std::memory_order_acquire);
    const size_t stored = std::min(items.size(), capacity() - (tail - head));
    for (size_t i = 0; i < stored; ++i) slots_[(tail + i) & mask_] = items[i];
    tail_.store(tail + stored, std::memory_order_release);
    if (stored < items.size()) {
      overrunItems_.fetch_add(items.size() - stored, std::memory_order_relaxed);
      overrunEvents_.fetch_add(1, std::memory_order_relaxed);
    }
    return stored;
  }

  // Consumer: takes the oldest items into `out`, fills what is missing with
  // `fill`, returns how many were real.
  size_t read(std::span<T> out, T fill) {
    const size_t got = take(out);
    if (got < out.size()) {
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(got), out.end(), fill);
      underrunItems_.fetch_add(out.size() - got, std::memory_order_relaxed);
      underrunEvents_.fetch_add(1, std::memory_order_relaxed);
    }
    return got;
  }

  // Consumer: drops up to `count` of the oldest items, returns how many.
  // Not counted: the caller decides whether that was a loss.
  size_t discard(size_t count) {
    const size_t head = head_.load(std::memory_order_relaxed);
    const size_t dropped = std::min(count, tail_.load(std::memory_order_acquire) - head);
    head_.store(head + dropped, std::memory_order_release);
    return dropped;
  }

  // Either side: items waiting now (a lower bound for the consumer, an upper
  // bound for the producer, while the other side runs).
  size_t available() const {
    return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire);
  }

  // Items dropped because the ring was full, and the writes that dropped any.
  uint64_t overrunItems() const { return overrunItems_.load(std::memory_order_relaxed); }
  uint64_t overrunEvents() const { return overrunEvents_.load(std::memory_order_relaxed); }
  // Items filled in because nothing had arrived, and the reads that did so.
  uint64_t underrunItems() const { return underrunItems_.load(std::memory_order_relaxed); }
  uint64_t underrunEvents() const { return underrunEvents_.load(std::memory_order_relaxed); }

 private:
  size_t take(std::span<T> out) {
    const size_t head = head_.load(std::memory_order_relaxed);
    const size_t tail = tail_.load(std::memory_order_acquire);
    const size_t got = std::min(out.size(), tail - head);
    for (size_t i = 0; i < got; ++i) out[i] = slots_[(head + i) & mask_];
    head_.store(head + got, std::memory_order_release);
    return got;
  }

  std::vector<T> slots_;
  size_t mask_;
  // Each index is written by one side only; on separate cache lines so the two
  // threads do not bounce one line between them.
  alignas(64) std::atomic<size_t> head_{0};  // next item to read
  alignas(64) std::atomic<size_t> tail_{0};  // next free slot
  alignas(64) std::atomic<uint64_t> overrunItems_{0};
  std::atomic<uint64_t> overrunEvents_{0};
  alignas(64) std::atomic<uint64_t> underrunItems_{0};
  std::atomic<uint64_t> underrunEvents_{0};
};

}  // namespace kelvarin::host
