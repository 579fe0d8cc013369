// The page's parts on their own: --http's addresses and the Host names served, the
// state kept from the events (bounded, and never naming a file the run did not save),
// the metrics' labels, and the clients' buffers of /events; and the block values that
// the detection thread reports for it.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "captured_audio.hpp"
#include "common/command_line.hpp"
#include "detect/detector.hpp"
#include "event_streams.hpp"
#include "http_address.hpp"
#include "live_detection.hpp"
#include "page_metrics.hpp"
#include "page_state.hpp"

namespace kelvarin::listen {
namespace {

using namespace std::chrono_literals;

// Each address is parsed by parseHttpAddress for its parts and then put through checkedHttpAddress
// with both answers to its second argument. The loopback flag decides the outcome: a loopback
// address passes with false, any other one throws ToolError unless true is given.
TEST(HttpAddress, TakesAPortAloneAsLoopbackAndTellsLoopbackFromTheRest) {
  struct Case {
    std::string given;
    std::string numeric;
    int port;
    bool loopback;
  };
  for (const Case& c : std::vector<Case>{
           {"8080", "127.0.0.1", 8080, true},
           {":0", "127.0.0.1", 0, true},
           {"127.0.0.1:80", "127.0.0.1", 80, true},
           {"127.1.2.3:80", "127.1.2.3", 80, true},
           {"localhost:65535", "127.0.0.1", 65535, true},
           {"[::1]:8080", "::1", 8080, true},
           {"[::ffff:127.0.0.1]:1", "::ffff:127.0.0.1", 1, true},
           {"0.0.0.0:8080", "0.0.0.0", 8080, false},
           {"[::]:8080", "::", 8080, false},
           {"192.0.2.7:8080", "192.0.2.7", 8080, false},
       }) {
    SCOPED_TRACE(c.given);
    const HttpAddress address = parseHttpAddress(c.given);
    EXPECT_EQ(address.numeric, c.numeric);
    EXPECT_EQ(address.port, c.port);
    EXPECT_EQ(address.loopback, c.loopback);
    if (c.loopback) {
      EXPECT_NO_THROW(checkedHttpAddress(c.given, false));
    } else {
      EXPECT_THROW(checkedHttpAddress(c.given, false), tools::ToolError);
      EXPECT_NO_THROW(checkedHttpAddress(c.given, true));
    }
  }
}

TEST(HttpAddress, RefusesWhatIsNoAddressWithTheFormInTheMessage) {
  // 65536 is one past the highest port, and ::1:80 is refused because an IPv6 address needs its
  // brackets to tell its colons from the one before the port.
  for (const std::string given :
       {"", "http", "127.0.0.1:", "127.0.0.1:65536", "127.0.0.1:-1", "127.0.0.1:80x", "::1:80",
        "[::1]80", "[::1", "no-such-host.invalid:80"}) {
    SCOPED_TRACE(given);
    try {
      parseHttpAddress(given);
      // Reached only when the parse did not throw. An exception other than ToolError is not caught
      // below and fails the test as well.
      ADD_FAILURE() << "taken";
    } catch (const tools::ToolError& error) {
      EXPECT_NE(std::string(error.what()).find("--http '" + given + "'"), std::string::npos)
          << error.what();
    }
  }
}

TEST(HttpAddress, ServesOnlyTheLoopbackNamesAsHostHeaders) {
  const HttpAddress v4 = parseHttpAddress("localhost:8080");
  const HttpAddress v6 = parseHttpAddress("[::1]:8080");
  struct Case {
    // A reference, so v4 and v6 must outlive the table; copying a Case into the vector still
    // leaves it bound to them.
    const HttpAddress& address;
    std::string host;
    bool served;
  };
  // The host is compared without regard to case and may leave out its port, but a port that is
  // given must be the one served. A name that merely begins with localhost is refused, as is an
  // empty header.
  for (const Case& c : std::vector<Case>{
           {v4, "127.0.0.1:8080", true},
           {v4, "LOCALHOST:8080", true},
           {v4, "localhost", true},
           {v6, "[::1]:8080", true},
           {v4, "localhost:8081", false},
           {v4, "rebound.example:8080", false},
           {v4, "localhost.rebound.example", false},
           {v4, "", false},
       }) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(isLoopbackHostHeader(c.host, c.address, 8080), c.served);
  }
}

// The event that gives PageState its patterns. They are numbered from 1, so names[0] is pattern 1,
// and the threshold of 27 is what the metrics test later finds in the text.
EventRecord started(const std::vector<std::string>& names) {
  EventRecord event("started", WallClock::now());
  Json patterns = Json::array();
  for (size_t p = 0; p < names.size(); ++p) {
    patterns.push_back({{"pattern", p + 1}, {"name", names[p]}, {"threshold", 27}});
  }
  event.add("input", "-").add("patterns", std::move(patterns));
  return event;
}

// An internal event with one value for each pattern. Its creation time is the moment of the call,
// whereas heardAt is chosen by the test, so minutes of sound can be played through in an instant.
EventRecord blockValues(uint64_t block, WallClock::time_point heardAt, std::vector<int> values) {
  EventRecord event(std::string(BLOCK_VALUES_EVENT), WallClock::now());
  event.add("block", block)
      .add("start", isoTime(heardAt))
      .add("start_seconds", 3.0 * static_cast<double>(block))
      .add("values", values)
      .soundStartedAt(heardAt)
      .keptInternal();
  return event;
}

EventRecord occurrence(const std::string& name, const std::string& matchFile) {
  EventRecord event("occurrence", WallClock::now());
  event.add("name", name).add("value", 50).add("start", isoTime(WallClock::now()));
  // An occurrence whose recording was not saved has no match_file field at all, rather than an
  // empty one.
  if (!matchFile.empty()) event.add("match_file", matchFile);
  return event;
}

TEST(PageState, KeepsTheLastMinutesOfValuesAndForgetsThemForOtherPatterns) {
  PageState state;
  state.take(started({"a", "b"}));
  const WallClock::time_point start = WallClock::from_time_t(1'700'000'000);
  // Live: a block every 3 s for 15 minutes; ten minutes are kept.
  for (uint64_t block = 0; block < 300; ++block) {
    state.take(blockValues(block, start + block * 3s, {static_cast<int>(block % 90), 1}));
  }
  Json values = state.snapshot().at("values");
  // The last block was heard at 299 * 3 = 897 s. Ten minutes before that is 297 s, which is block
  // 99, and it is still kept: blocks 99 to 299 are 201. The count of blocks below goes on to 300,
  // as it is not reduced by what is forgotten.
  ASSERT_EQ(values.size(), 201u);
  EXPECT_EQ(values.front().at("block"), 99);
  EXPECT_EQ(values.back().at("block"), 299);
  EXPECT_EQ(state.counts().blocks, 300u);
  EXPECT_EQ(state.patterns()[0].lastValue, 299 % 90);

  // A file read as fast as it decodes: blocks heard within moments are capped.
  for (uint64_t block = 300; block < 300 + 2 * PageState::MAX_BLOCKS; ++block) {
    // All of these carry the same heard time, so age cannot tell them apart and only the cap on
    // their number limits what is kept.
    state.take(blockValues(block, start + 900s, {0, 0}));
  }
  EXPECT_EQ(state.snapshot().at("values").size(), PageState::MAX_BLOCKS);

  // The same names again keep the values; others have values of their own.
  EventRecord same("reloaded", WallClock::now());
  // Borrows the patterns array of a started event, so that the reload describes its patterns in
  // the same form.
  same.add("patterns", started({"a", "b"}).fields().at("patterns"));
  state.take(same);
  EXPECT_EQ(state.snapshot().at("values").size(), PageState::MAX_BLOCKS);
  EventRecord other("reloaded", WallClock::now());
  // One changed name out of two is enough: the values of a go as well, since each kept block holds
  // a value for every pattern in the old order.
  other.add("patterns", started({"a", "c"}).fields().at("patterns"));
  state.take(other);
  EXPECT_TRUE(state.snapshot().at("values").empty());
}

TEST(PageState, NamesOnlyTheFilesThisRunSavedAndOnlyTheLatest) {
  PageState state;
  state.take(started({"bell"}));
  state.take(occurrence("bell", "matches/bell-20240501-120000.000.wav"));
  state.take(occurrence("bell", ""));  // not saved (match_error)
  // A saved match is asked for by its bare file name and answered with the path from the event.
  // The full path, a path that leads elsewhere and a name without its extension all find nothing.
  EXPECT_EQ(state.savedMatch("bell-20240501-120000.000.wav"),
            std::optional<std::string>("matches/bell-20240501-120000.000.wav"));
  for (const std::string asked : {"matches/bell-20240501-120000.000.wav", "../events.jsonl",
                                  "bell-20240501-120000.000", "", "."}) {
    EXPECT_EQ(state.savedMatch(asked), std::nullopt) << asked;
  }
  // Enough further matches to push the first one out of what is remembered, while the newest,
  // bell-199.wav, can still be asked for.
  for (int i = 0; i < 200; ++i) {
    state.take(occurrence("bell", "matches/bell-" + std::to_string(i) + ".wav"));
  }
  EXPECT_EQ(state.savedMatch("bell-20240501-120000.000.wav"), std::nullopt) << "forgotten";
  EXPECT_TRUE(state.savedMatch("bell-199.wav"));
  EXPECT_EQ(state.snapshot().at("occurrences").size(), PageState::MAX_OCCURRENCES);
  // The total is not bounded by the list of occurrences: one saved, one not saved and 200 more
  // make 202.
  EXPECT_EQ(state.occurrencesByName(),
            (std::vector<std::pair<std::string, uint64_t>>{{"bell", 202}}));
}

TEST(PageState, FollowsTheInputAndTakesTheCountsOfTheStatusEvents) {
  PageState state;
  EXPECT_EQ(state.input(), PageState::Input::Starting);
  state.take(started({"a"}));
  EXPECT_EQ(state.input(), PageState::Input::Up);
  EventRecord lost("input-lost", WallClock::now());
  lost.add("reason", "unplugged");
  state.take(lost);
  EXPECT_EQ(state.input(), PageState::Input::Lost);
  EXPECT_EQ(state.snapshot().at("reason"), "unplugged");
  // Counted from the input-lost event itself, before any status event has come.
  EXPECT_EQ(state.counts().inputOutages, 1u);
  state.take(EventRecord("input-back", WallClock::now()));
  EXPECT_EQ(state.input(), PageState::Input::Up);

  EventRecord status("status", WallClock::now());
  // The counts in a status event replace those the state kept: no block values were taken here,
  // yet blocks becomes 40.
  status.add("blocks", 40)
      .add("occurrences", 3)
      .add("input_overruns", 2)
      .add("dropped_samples", 4096)
      .add("input_outages", 1)
      .add("seconds_without_input", 1.5)
      .add("events_dropped", 0)
      .add("mqtt_dropped", 7);
  state.take(status);
  const PageState::Counts& counts = state.counts();
  EXPECT_EQ(counts.blocks, 40u);
  EXPECT_EQ(counts.occurrences, 3u);
  EXPECT_EQ(counts.inputOverruns, 2u);
  EXPECT_EQ(counts.droppedSamples, 4096u);
  EXPECT_EQ(counts.secondsWithoutInput, 1.5);
  // Each field that ends in _dropped is a sink's count under the name before that ending, and a
  // zero is kept too. dropped_samples only begins with the word, so it is not taken for a sink.
  EXPECT_EQ(counts.sinkDropped,
            (std::vector<std::pair<std::string, uint64_t>>{{"events", 0}, {"mqtt", 7}}));

  EventRecord stopped("stopped", WallClock::now());
  stopped.add("reason", "signal");
  state.take(stopped);
  EXPECT_EQ(state.input(), PageState::Input::Stopped);
}

TEST(PageMetrics, LabelsAreEscapedAsTheFormatWants) {
  struct Case {
    std::string value;
    std::string label;
  };
  // Quotes and backslashes get a backslash before them, and valid UTF-8 passes through unchanged.
  // A newline or an invalid byte is first written as \x and two hex digits, and that backslash is
  // then doubled like any other, so the label holds two of them.
  for (const Case& c : std::vector<Case>{
           {"bell", "bell"},
           {"a \"quoted\" name", "a \\\"quoted\\\" name"},
           {"back\\slash", "back\\\\slash"},
           {"two\nlines", "two\\\\x0alines"},
           {"caf\xc3\xa9", "caf\xc3\xa9"},
           {"bad\xff", "bad\\\\xff"},
       }) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(metricLabel(c.value), c.label);
  }
}

TEST(PageMetrics, CountsAreWrittenWhole) {
  PageState state;
  state.take(started({"a"}));
  EventRecord status("status", WallClock::now());
  // A number with more than six digits, because a stream's default precision would write it as
  // 1.23457e+08.
  status.add("blocks", 123456789).add("seconds_without_input", 0.25);
  state.take(status);
  const std::string text = metricsText(state, {2, 1});
  // The newlines on both sides make the search match a whole line, so a longer value or a comment
  // line that names the metric does not pass.
  EXPECT_NE(text.find("\nkelvarin_listen_blocks_total 123456789\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nkelvarin_listen_input_outage_seconds_total 0.25\n"), std::string::npos);
  EXPECT_NE(text.find("\nkelvarin_listen_http_streams 2\n"), std::string::npos);
  EXPECT_NE(text.find("\nkelvarin_listen_http_streams_cut_off_total 1\n"), std::string::npos);
  EXPECT_NE(text.find("\nkelvarin_listen_threshold{pattern=\"1\",name=\"a\"} 27\n"),
            std::string::npos);
}

TEST(EventStreams, AClientThatFallsBehindIsCutOffWhileTheOthersGetEverything) {
  EventStreams streams;
  // The first argument is what the client is sent before anything published, the second whether it
  // also gets internal messages. The client stuck is never read from until it has been cut off.
  auto reading = streams.join("first\n", true);
  auto plain = streams.join("", false);
  auto stuck = streams.join("", true);
  ASSERT_TRUE(reading && plain && stuck);
  std::string read, readPlain;
  for (size_t n = 0; n < 3 * EventStreams::CLIENT_BUFFER; ++n) {
    // Odd numbers are published as internal, so plain should receive the even ones only. Three
    // times the buffer is sure to overflow a client that does not read.
    streams.publish(std::to_string(n) + "\n", n % 2 == 1);
    // Reading every hundred messages keeps these two within their buffers. next() appends to the
    // string, so read and readPlain gather the whole stream over many calls.
    if (n % 100 == 0) {
      EXPECT_TRUE(streams.next(*reading, read, 0ms));
      EXPECT_TRUE(streams.next(*plain, readPlain, 0ms));
    }
  }
  EXPECT_TRUE(streams.next(*reading, read, 0ms));
  EXPECT_TRUE(streams.next(*plain, readPlain, 0ms));
  std::string expected = "first\n", expectedPlain;
  for (size_t n = 0; n < 3 * EventStreams::CLIENT_BUFFER; ++n) {
    expected += std::to_string(n) + "\n";
    if (n % 2 == 0) expectedPlain += std::to_string(n) + "\n";
  }
  EXPECT_EQ(read, expected);
  EXPECT_EQ(readPlain, expectedPlain) << "internal messages are the page's";

  std::string nothing;
  // What was waiting for the client is discarded when it is cut off, so next() gives false and
  // adds nothing. The client still counts as connected until leave() is called for it.
  EXPECT_FALSE(streams.next(*stuck, nothing, 0ms)) << "cut off";
  EXPECT_TRUE(nothing.empty());
  EXPECT_EQ(streams.cutOff(), 1u);
  EXPECT_EQ(streams.connected(), 3u) << "until its connection ends";
  streams.leave(stuck);
  EXPECT_EQ(streams.connected(), 2u);
}

TEST(EventStreams, TakesAtMostItsClientsAndEndsEachStreamAfterWhatItHolds) {
  EventStreams streams;
  std::vector<std::shared_ptr<EventStreams::Client>> clients;
  for (size_t n = 0; n < EventStreams::MAX_CLIENTS; ++n) clients.push_back(streams.join("", false));
  EXPECT_EQ(streams.join("", false), nullptr);
  streams.publish("last\n", false);

  // The close waits for the streams to end, which they do once they have all.
  std::thread serving([&] {
    for (const auto& client : clients) {
      std::string messages;
      EXPECT_TRUE(streams.next(*client, messages, 10s));
      EXPECT_EQ(messages, "last\n");
      EXPECT_FALSE(streams.next(*client, messages, 10s));
      streams.leave(client);
    }
  });
  const auto closing = std::chrono::steady_clock::now();
  streams.close(10s);
  // Well under the 10 s allowance, which shows that close() returned because the last client left
  // and not because its time ran out.
  EXPECT_LT(std::chrono::steady_clock::now() - closing, 5s);
  serving.join();
  EXPECT_EQ(streams.connected(), 0u);
  EXPECT_EQ(streams.join("", false), nullptr) << "closed";
}

// Keeps the scored blocks without a lock, which is enough because run() is called on the test's
// own thread and the blocks are read after it returns.
class ScoredReports final : public DetectionReports {
 public:
  void found(const FoundSound&) override {}
  void patternsReplaced(const std::vector<PatternInUse>&) override {}
  void scored(const ScoredBlock& block) override { blocks.push_back(block); }
  std::vector<ScoredBlock> blocks;
};

// The detection thread reports each block's values as the detector gives them, with
// the wall time its first sample was heard.
TEST(LiveDetection, ReportsEveryBlocksValuesWithWhenItWasHeard) {
  std::mt19937 random(7);
  // The 100 samples beyond the fifth block do not fill another one, so exactly five blocks are
  // expected. The fixed seed makes the stream the same on each run.
  std::vector<uint8_t> stream(5 * PATTERN_SAMPLES + 100);
  for (uint8_t& sample : stream) sample = static_cast<uint8_t>(random());
  std::vector<detect::DetectorPattern> patterns;
  for (size_t p = 0; p < 2; ++p) {
    // The patterns are cut from the stream itself, 1000 samples into blocks 0 and 1, so both
    // really occur in it and each spans two blocks.
    const auto at = static_cast<std::ptrdiff_t>(p * PATTERN_SAMPLES + 1000);
    patterns.push_back({"p" + std::to_string(p),
                        detect::preparePattern(std::span<const uint8_t, PATTERN_SAMPLES>(
                                                   stream.data() + at, PATTERN_SAMPLES))
                            .bits,
                        DEFAULT_THRESHOLD});
  }
  detect::Detector reference(patterns);
  // A detector fed the whole stream at once gives the values that the live detection, fed in
  // pieces, must match.
  const detect::Detections expected = reference.feed(stream);

  CapturedAudio audio;
  const WallClock::time_point heard = WallClock::from_time_t(1'000'000'000);
  for (size_t at = 0; at < stream.size(); at += 512) {
    audio.deliverWaiting(std::span(stream).subspan(at, std::min<size_t>(512, stream.size() - at)),
                         heard + std::chrono::milliseconds(at * 1000 / SAMPLE_RATE));
  }
  // The end is marked before run() starts, so run() works through what the audio holds and returns
  // instead of waiting for more.
  audio.end();
  ScoredReports reports;
  LiveDetection detection(patterns, reports);
  detection.run(audio);

  ASSERT_EQ(reports.blocks.size(), 5u);
  ASSERT_EQ(expected.blocks.size(), 5u);
  for (size_t b = 0; b < 5; ++b) {
    SCOPED_TRACE(b);
    const ScoredBlock& got = reports.blocks[b];
    EXPECT_EQ(got.block, b);
    EXPECT_EQ(got.startSample, static_cast<int64_t>(b * PATTERN_SAMPLES));
    ASSERT_EQ(got.values.size(), 2u);
    for (size_t p = 0; p < 2; ++p) EXPECT_EQ(got.values[p], expected.blocks[b].scores[p].value);
    // The integer division rounds the block's first sample down to the start of the 512-sample
    // piece that held it, as only pieces were stamped.
    const size_t chunk = b * PATTERN_SAMPLES / 512 * 512;
    // The piece's stamp plus the time of the samples before the block. The stamp is cut to whole
    // milliseconds as it was on delivery, and the rest is converted from a double, because the
    // comparison is exact.
    EXPECT_EQ(got.heardAt,
              heard + std::chrono::milliseconds(chunk * 1000 / SAMPLE_RATE) +
                  std::chrono::duration_cast<WallClock::duration>(std::chrono::duration<double>(
                      static_cast<double>(b * PATTERN_SAMPLES - chunk) / SAMPLE_RATE)));
  }
}

}  // namespace
}  // namespace kelvarin::listen
