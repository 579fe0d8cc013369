#pragma once
#include <cstdint>

#include "platform/time_units.hpp"

namespace kelvarin::platform {

// A device that does work as machine time passes. The machine asks every
// device when it next needs attention and brings each one up to the current
// time whenever the clock has moved.
class TimedDevice {
 public:
  virtual ~TimedDevice() = default;
  virtual uint64_t nextEventAt() const { return NEVER; }
  virtual void advanceTo(uint64_t now) = 0;
};

}  // namespace kelvarin::platform
