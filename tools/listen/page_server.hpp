#pragma once

// The http sink's server (cpp-httplib, on threads of its own): the page, its script
// and Debian's Chart.js, the state it starts from, /events, /metrics, /healthz and
// the saved matches, all from the events it is given. Giving it an event never waits
// for a client: the page state and each client's buffer take it under a short lock.

#include <cstdint>
#include <memory>
#include <string>

#include "event_record.hpp"
#include "http_address.hpp"

namespace kelvarin::listen {

class PageServer {
 public:
  // Where Debian's libjs-chart.js keeps the chart library the page draws with.
  static constexpr const char* CHART_JS = "/usr/share/javascript/chart.js/chart.min.js";

  // Listening once it returns. `allowRemote`: any Host header is served (else only
  // the loopback names). Throws ToolError when the address cannot be listened on or
  // the chart library is missing.
  PageServer(HttpAddress address, bool allowRemote, const std::string& chartPath);
  // The streams end once they have written what they hold, then the server stops.
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  void take(const EventRecord& event);

  // "http://127.0.0.1:8080/": the port is the one listened on (for port 0, the one the
  // system chose).
  std::string url() const;
  // Clients of /events cut off for falling behind, since the start.
  uint64_t streamsCutOff() const;
  // The server's own counts, for the status and stopped events.
  void addCounts(EventRecord& event) const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace kelvarin::listen
