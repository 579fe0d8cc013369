#pragma once
// One time base for the whole machine, in timer-input units since the machine
// started. The virtual clock only moves when the machine waits (it jumps to
// the next event), so tests run minutes of machine time in milliseconds; the
// real clock follows the host's steady clock.
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/time_units.hpp"

namespace kelvarin::platform {

struct LocalDateTime {
  int year = 2000;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
  int dayOfWeek = 6;  // 0 = Sunday
  uint64_t unitsSinceMidnight = 0;
};

// "YYYY-MM-DD HH:MM:SS" from 1980 to 2099; throws std::invalid_argument on
// anything else, with what is wrong (without the text: the caller quotes it
// as its messages do).
LocalDateTime parseDateTime(const std::string& text);

class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint64_t now() const = 0;
  virtual bool isVirtual() const = 0;
  // Virtual clock: time jumps forward to `units` (never backward). Real
  // clock: nothing; time goes on by itself.
  virtual void advanceTo(uint64_t units) = 0;
  virtual LocalDateTime localTime() const = 0;

  // Ticks since local midnight as the BIOS keeps them.
  uint32_t biosTicks() const;
  // The next machine time at which the BIOS tick count changes.
  uint64_t nextTickAt() const;
};

class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(LocalDateTime start);
  uint64_t now() const override { return now_; }
  bool isVirtual() const override { return true; }
  void advanceTo(uint64_t units) override {
    if (units > now_) now_ = units;
  }
  LocalDateTime localTime() const override;

 private:
  int64_t startDays_;  // days since 1970-01-01 of the start date
  uint64_t startUnitsOfDay_;
  uint64_t now_ = 0;
};

class RealClock final : public Clock {
 public:
  RealClock();
  uint64_t now() const override;
  bool isVirtual() const override { return false; }
  void advanceTo(uint64_t) override {}
  LocalDateTime localTime() const override;

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace kelvarin::platform
