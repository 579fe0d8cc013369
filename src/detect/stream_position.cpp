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

int64_t sampleAtRate(int64_t sample, uint32_t rateHz) {
  const __int128 scaled = static_cast<__int128>(sample) * rateHz;
  const __int128 half = SAMPLE_RATE / 2;
  return static_cast<int64_t>(scaled >= 0 ? (scaled + half) / SAMPLE_RATE
                                          : -((-scaled + half - 1) / SAMPLE_RATE));
}

}  // namespace kelvarin::detect
