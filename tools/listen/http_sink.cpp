// --http ADDRESS:PORT: a read-only page of the run (page_server.hpp), served from the
// events this sink takes, the internal block values among them. The server answers
// on threads of its own and each client of /events has a buffer of its own, so
// neither a browser nor a reader of the stream can hold up this sink, let alone
// detection or another sink.

#include "event_sinks.hpp"
#include "http_address.hpp"
#include "page_server.hpp"

namespace kelvarin::listen {

namespace {

class HttpSink final : public EventSink {
 public:
  HttpSink(HttpAddress address, bool allowRemote, SinkContext& context)
      : server_(std::move(address), allowRemote, PageServer::CHART_JS), context_(context) {
    context_.complain("http: the page is at " + server_.url());
  }

  bool take(const EventRecord& event) override {
    server_.take(event);
    if (!saidCutOff_ && server_.streamsCutOff() > 0) {
      saidCutOff_ = true;
      context_.complain(
          "http: a client of /events fell behind and was cut off (its browser connects "
          "again); the status events count them as http_streams_cut_off");
    }
    return true;
  }
  void addCounts(EventRecord& event) const override { server_.addCounts(event); }

 private:
  PageServer server_;
  SinkContext& context_;
  bool saidCutOff_ = false;
};

}  // namespace

std::unique_ptr<EventSink> openHttpSink(const ListenOptions& options, SinkContext& context) {
  if (!options.http) return nullptr;
  return std::make_unique<HttpSink>(*options.http, options.httpAllowRemote, context);
}

}  // namespace kelvarin::listen
