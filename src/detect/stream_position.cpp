#include "detect/stream_position.hpp"

#include <cstdio>

namespace kelvarin::detect {

namespace {

// |sample| in whole milliseconds, a half rounded up; samples are exact, so integers.
uint64_t millisecondsOf(int64_t sample, uint32_t rateHz) {
  const uint64_t magnitude = sample < 0 ? -static_cast<uint64_t>(sample) : sample;
  return static_cast<uint64_t>((static_cast<unsigned __int128>(magnitude) * 1000 + rateHz / 2) /
                               rateHz);
}

const char* signOf(int64_t sample, uint32_t rateHz) {
  return sample < 0 && millisecondsOf(sample, rateHz) != 0 ? "-" : "";
}

}  // namespace

std::string secondsText(int64_t sample, uint32_t rateHz) {
  const uint64_t ms = millisecondsOf(sample, rateHz);
  char text[40];
  std::snprintf(text, sizeof text, "%s%llu.%03llu", signOf(sample, rateHz),
                static_cast<unsigned long long>(ms / 1000),
                static_cast<unsigned long long>(ms % 1000));
  return text;
}

double secondsValue(int64_t sample, uint32_t rateHz) {
  const double seconds = static_cast<double>(millisecondsOf(sample, rateHz)) / 1000.0;
  return *signOf(sample, rateHz) == '-' ? -seconds : seconds;
}

std::string clockText(int64_t sample, uint32_t rateHz) {
  const uint64_t ms = millisecondsOf(sample, rateHz);
  char text[48];
  std::snprintf(text, sizeof text, "%s%llu:%02llu:%02llu.%03llu", signOf(sample, rateHz),
                static_cast<unsigned long long>(ms / 3'600'000),
                static_cast<unsigned long long>(ms / 60'000 % 60),
                static_cast<unsigned long long>(ms / 1000 % 60),
                static_cast<unsigned long long>(ms % 1000));
  return text;
}

}  // namespace kelvarin::detect
