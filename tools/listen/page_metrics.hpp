#pragma once

// /metrics: the listener's counts in Prometheus' text exposition format (0.0.4), for a
// Prometheus or a Grafana agent to scrape.

#include <cstdint>
#include <string>

#include "page_state.hpp"

namespace kelvarin::listen {

// What the server itself counts.
struct StreamCounts {
  uint64_t connected = 0;  // clients of /events now
  uint64_t cutOff = 0;     // cut off since the start for falling behind
};

inline constexpr const char* METRICS_CONTENT_TYPE = "text/plain; version=0.0.4; charset=utf-8";

std::string metricsText(const PageState& state, const StreamCounts& streams);

// A label's value as the format writes it: backslash, double quote and line end
// escaped; control characters and what is not UTF-8 as \\xNN.
std::string metricLabel(const std::string& value);

}  // namespace kelvarin::listen
