#include "page_server.hpp"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/command_line.hpp"
#include "event_streams.hpp"
#include "page_assets.hpp"
#include "page_metrics.hpp"
#include "page_state.hpp"

namespace kelvarin::listen {

namespace {

using tools::ToolError;

// A browser that cannot take a write for this long is cut off, so that a stuck one
// holds up nothing but itself, and the stop waits no longer than this for it.
constexpr std::chrono::seconds WRITE_TIMEOUT{1};
constexpr std::chrono::seconds READ_TIMEOUT{5};
constexpr std::chrono::seconds KEEP_ALIVE_TIMEOUT{2};
// A comment line that often keeps an idle stream from being taken for a dead one.
constexpr std::chrono::seconds STREAM_KEEP_ALIVE{15};
constexpr std::chrono::milliseconds STREAMS_FINISH{300};
// The streams' threads, and as many again for the page, its files and /metrics.
constexpr size_t SERVER_THREADS = EventStreams::MAX_CLIENTS + 6;
// What the system may hold for one client on top of its buffer of messages: a stuck
// one is cut off once both are full, having cost no more than this.
constexpr int SEND_BUFFER_BYTES = 64 * 1024;
// How long a browser waits before it connects again to a stream that ended.
constexpr const char* STREAM_RETRY = "retry: 2000\n";

// The page's own files, Chart.js and the matches only: nothing from elsewhere runs.
const httplib::Headers SAFETY_HEADERS{
    {"Content-Security-Policy",
     "default-src 'self'; img-src 'self' data:; media-src 'self'; frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
};

std::string fileContents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string sseMessage(const EventRecord& event) {
  std::string message;
  if (event.internal()) message = "event: " + event.kind() + "\n";
  return message + "data: " + event.json() + "\n\n";
}

}  // namespace

struct PageServer::Parts {
  HttpAddress address;
  bool allowRemote = false;
  int port = 0;
  std::string chartScript;
  httplib::Server server;
  std::mutex stateMutex;  // the state, and the order of what the streams get
  PageState state;
  EventStreams streams;
  std::thread listening;
  std::atomic<bool> ended{false};  // listening has returned

  void route();
  void serveEvents(const httplib::Request& request, httplib::Response& response);
  void serveHealth(httplib::Response& response);
  void serveMatch(const std::string& name, httplib::Response& response);
};

void PageServer::Parts::route() {
  server.set_default_headers(SAFETY_HEADERS);
  server.set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        if (allowRemote || isLoopbackHostHeader(request.get_header_value("Host"), address, port)) {
          return httplib::Server::HandlerResponse::Unhandled;
        }
        response.status = 403;
        response.set_content("This listener's page is served to its own machine only.\n",
                             "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
      });
  for (const PageAsset& asset : pageAssets()) {
    server.Get(std::string(asset.path), [&asset](const httplib::Request&,
                                                 httplib::Response& response) {
      response.set_content(asset.body.data(), asset.body.size(), std::string(asset.contentType));
    });
  }
  server.Get("/chart.js", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(chartScript, "text/javascript; charset=utf-8");
  });
  server.Get("/state", [this](const httplib::Request&, httplib::Response& response) {
    const std::lock_guard lock(stateMutex);
    response.set_content(jsonLine(state.snapshot()), "application/json");
  });
  server.Get("/events", [this](const httplib::Request& request, httplib::Response& response) {
    serveEvents(request, response);
  });
  server.Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
    const std::lock_guard lock(stateMutex);
    response.set_content(metricsText(state, {streams.connected(), streams.cutOff()}),
                         METRICS_CONTENT_TYPE);
  });
  server.Get("/healthz", [this](const httplib::Request&, httplib::Response& response) {
    serveHealth(response);
  });
  server.Get(R"(/matches/([A-Za-z0-9._-]+))",
             [this](const httplib::Request& request, httplib::Response& response) {
               serveMatch(request.matches[1], response);
             });
}

// /events: the events from now on, each "data: JSON LINE". /events?page: first the
// state ("event: state"), then the internal events as well ("event: block-values"),
// with nothing lost or doubled between them: both are taken under the state's lock.
void PageServer::Parts::serveEvents(const httplib::Request& request, httplib::Response& response) {
  const bool page = request.has_param("page");
  std::shared_ptr<EventStreams::Client> client;
  {
    const std::lock_guard lock(stateMutex);
    std::string first = STREAM_RETRY;
    if (page) first += "event: state\ndata: " + jsonLine(state.snapshot()) + "\n";
    client = streams.join(first + "\n", page);
  }
  if (!client) {
    response.status = 503;
    response.set_content("Too many event streams (" + std::to_string(EventStreams::MAX_CLIENTS) +
                             "); try again later.\n",
                         "text/plain; charset=utf-8");
    return;
  }
  response.set_header("X-Accel-Buffering", "no");
  response.set_chunked_content_provider(
      "text/event-stream",
      [this, client](size_t, httplib::DataSink& sink) {
        std::string messages;
        if (!streams.next(*client, messages, STREAM_KEEP_ALIVE)) {
          sink.done();
          return true;
        }
        if (messages.empty()) messages = ":\n\n";
        // A connection that takes nothing for WRITE_TIMEOUT has stopped reading (one
        // whose reader has gone is writable, and its write fails).
        if (!sink.is_writable()) {
          streams.cutOff(*client);
          return false;
        }
        return sink.write(messages.data(), messages.size());
      },
      [this, client](bool) { streams.leave(client); });
}

void PageServer::Parts::serveHealth(httplib::Response& response) {
  PageState::Input input = PageState::Input::Starting;
  {
    const std::lock_guard lock(stateMutex);
    input = state.input();
  }
  const char* text = "starting\n";
  switch (input) {
    case PageState::Input::Up:
      text = "ok\n";
      break;
    case PageState::Input::Lost:
      text = "input lost\n";
      break;
    case PageState::Input::Stopped:
      text = "stopped\n";
      break;
    case PageState::Input::Starting:
      break;
  }
  response.status = input == PageState::Input::Up ? 200 : 503;
  response.set_content(text, "text/plain; charset=utf-8");
}

void PageServer::Parts::serveMatch(const std::string& name, httplib::Response& response) {
  std::optional<std::string> path;
  {
    const std::lock_guard lock(stateMutex);
    path = state.savedMatch(name);
  }
  std::string contents = path ? fileContents(*path) : std::string();
  if (contents.empty()) {
    response.status = 404;
    response.set_content("No such match of this run.\n", "text/plain; charset=utf-8");
    return;
  }
  response.set_content(std::move(contents), "audio/wav");
}

PageServer::PageServer(HttpAddress address, bool allowRemote, const std::string& chartPath)
    : parts_(std::make_unique<Parts>()) {
  Parts& parts = *parts_;
  parts.address = std::move(address);
  parts.allowRemote = allowRemote;
  parts.chartScript = fileContents(chartPath);
  if (parts.chartScript.empty()) {
    throw ToolError("--http: the page draws with Chart.js, which is not at " + chartPath +
                    " (install Debian's libjs-chart.js)");
  }
  // cpp-httplib owns the task queue that this returns.
  parts.server.new_task_queue = [] { return new httplib::ThreadPool(SERVER_THREADS); };
  // The connections inherit the listening socket's buffer. Unlike cpp-httplib's
  // default, no SO_REUSEPORT: a second listener on the same port is refused.
  parts.server.set_socket_options([](int socket) {
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &SEND_BUFFER_BYTES, sizeof SEND_BUFFER_BYTES);
  });
  parts.server.set_read_timeout(READ_TIMEOUT);
  parts.server.set_write_timeout(WRITE_TIMEOUT);
  parts.server.set_keep_alive_timeout(KEEP_ALIVE_TIMEOUT.count());
  parts.route();

  errno = 0;
  const bool bound =
      parts.address.port == 0
          ? (parts.port = parts.server.bind_to_any_port(parts.address.numeric)) > 0
          : parts.server.bind_to_port(parts.address.numeric, parts.port = parts.address.port);
  if (!bound) {
    const int error = errno;
    throw ToolError("--http '" + parts.address.given + "': cannot listen on " +
                    httpUrl(parts.address.numeric, parts.address.port) +
                    (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
  }
  parts.listening = std::thread([&parts] {
    parts.server.listen_after_bind();
    parts.ended = true;
  });
  // Stopping a server that has not begun to run would do nothing.
  while (!parts.server.is_running() && !parts.ended) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (parts.ended) {
    parts.listening.join();
    throw ToolError("--http '" + parts.address.given + "': the server did not start");
  }
}

PageServer::~PageServer() {
  parts_->streams.close(STREAMS_FINISH);
  parts_->server.stop();
  parts_->listening.join();
}

void PageServer::take(const EventRecord& event) {
  const std::string message = sseMessage(event);
  const std::lock_guard lock(parts_->stateMutex);
  parts_->state.take(event);
  parts_->streams.publish(message, event.internal());
}

std::string PageServer::url() const {
  return httpUrl(parts_->address.numeric, parts_->port);
}

uint64_t PageServer::streamsCutOff() const {
  return parts_->streams.cutOff();
}

void PageServer::addCounts(EventRecord& event) const {
  event.add("http_streams", parts_->streams.connected())
      .add("http_streams_cut_off", parts_->streams.cutOff());
}

}  // namespace kelvarin::listen
