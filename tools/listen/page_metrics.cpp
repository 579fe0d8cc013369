/*
 * Turns a PageState and the server's stream counts into one text of metric families. metricsText
 * walks the state once, top to bottom: each family call writes a header and sets the name that the
 * samples after it repeat, so a family's samples must follow it directly. Nothing here locks or
 * keeps anything between calls. PageServer calls metricsText while it holds its state mutex, so
 * that no event changes the state halfway through the text.
 */
#include "page_metrics.hpp"

#include <array>
#include <charconv>
#include <sstream>

#include "base/printable_text.hpp"

namespace kelvarin::listen {

namespace {

// Collects the text in a stream. Both calls return the writer, so a family with a single sample
// can be written as one chain.
class MetricsWriter {
 public:
  // A metric's help and type, then its samples.
  MetricsWriter& family(const char* name, const char* type, const char* help) {
    name_ = name;
    out_ << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
    return *this;
  }
  // `labels` is the inside of the braces, already escaped and joined with commas. When it is empty
  // the braces are left out, as in "kelvarin_listen_blocks_total 7".
  MetricsWriter& sample(const std::string& labels, double value) {
    out_ << name_;
    if (!labels.empty()) out_ << '{' << labels << '}';
    // to_chars writes the shortest digits that read back as the same double, whatever the locale:
    // 3.0 becomes "3", 0.5 becomes "0.5". The longest such text has 24 characters, so 32 always
    // suffice and the error code needs no check.
    std::array<char, 32> text{};
    const auto written = std::to_chars(text.data(), text.data() + text.size(), value);
    out_ << ' ' << std::string_view(text.data(), written.ptr) << '\n';
    return *this;
  }
  MetricsWriter& sample(double value) { return sample("", value); }
  std::string text() const { return out_.str(); }

 private:
  std::ostringstream out_;
  std::string name_;
};

// Only the value is escaped. `name` goes out as it is, so it must be a valid label name, as the
// literals passed below are.
std::string label(const char* name, const std::string& value) {
  return std::string(name) + "=\"" + metricLabel(value) + "\"";
}

}  // namespace

std::string metricLabel(const std::string& value) {
  // Control characters (line ends among them) and bytes that are not UTF-8 become
  // \xNN first, whose backslash is then escaped as the format's own are.
  std::string escaped;
  // For example, the name a"b\c comes out as a\"b\\c.
  for (const char c : base::printableText(value)) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string metricsText(const PageState& state, const StreamCounts& streams) {
  const PageState::Counts& counts = state.counts();
  MetricsWriter out;
  out.family("kelvarin_listen_occurrences_total", "counter",
             "Sounds found since the start, by pattern name.");
  // One series per name, so patterns that share a name add up in it. The families below carry the
  // pattern's number as well, which keeps such patterns apart.
  for (const auto& [name, count] : state.occurrencesByName()) {
    out.sample(label("name", name), static_cast<double>(count));
  }
  out.family("kelvarin_listen_value", "gauge",
             "Each pattern's value (0 to 99) in the last block scored.");
  for (const PageState::Pattern& pattern : state.patterns()) {
    // A pattern without a score since the last started or reloaded event has no sample at all,
    // since a 0 would read as a real score.
    if (!pattern.lastValue) continue;
    out.sample(label("pattern", std::to_string(pattern.number)) + "," + label("name", pattern.name),
               static_cast<double>(*pattern.lastValue));
  }
  out.family("kelvarin_listen_threshold", "gauge",
             "Each pattern's threshold: values at or above it are occurrences.");
  for (const PageState::Pattern& pattern : state.patterns()) {
    out.sample(label("pattern", std::to_string(pattern.number)) + "," + label("name", pattern.name),
               static_cast<double>(pattern.threshold));
  }
  out.family("kelvarin_listen_blocks_total", "counter", "Blocks of 3 s scored.")
      .sample(static_cast<double>(counts.blocks));
  // Starting counts as 0 too: only Input::Up gives 1.
  out.family("kelvarin_listen_input_up", "gauge",
             "1 while the input delivers sound, 0 while it is lost or after the stop.")
      .sample(state.input() == PageState::Input::Up ? 1 : 0);
  out.family("kelvarin_listen_input_outages_total", "counter", "Times the input was lost.")
      .sample(static_cast<double>(counts.inputOutages));
  out.family("kelvarin_listen_input_outage_seconds_total", "counter", "Seconds without input.")
      .sample(counts.secondsWithoutInput);
  out.family("kelvarin_listen_input_overruns_total", "counter",
             "Times detection fell behind a live input.")
      .sample(static_cast<double>(counts.inputOverruns));
  out.family("kelvarin_listen_dropped_samples_total", "counter",
             "Samples of a live input dropped for it.")
      .sample(static_cast<double>(counts.droppedSamples));
  // With no sinks in the state, the header stands alone without samples.
  out.family("kelvarin_listen_sink_dropped_total", "counter",
             "Events an output could not deliver (NAME_dropped).");
  for (const auto& [sink, count] : counts.sinkDropped) {
    out.sample(label("sink", sink), static_cast<double>(count));
  }
  out.family("kelvarin_listen_http_streams", "gauge", "Clients of /events now.")
      .sample(static_cast<double>(streams.connected));
  out.family("kelvarin_listen_http_streams_cut_off_total", "counter",
             "Clients of /events cut off for falling behind.")
      .sample(static_cast<double>(streams.cutOff));
  return out.text();
}

}  // namespace kelvarin::listen
