#pragma once

// Values over a recording of any length in a memory that does not grow with it: each
// series (one per pattern) is a run of (time, value) points, a value holding until the
// series' next point, kept as the lowest and highest value within each of a fixed
// number of columns of time. The columns start one sample wide; when a point lies past
// the last one, neighbouring columns are merged in pairs and each covers twice the
// time, so the length need not be known beforehand (a pipe) and the columns always
// cover at least half of the time seen. A single high block survives every merge: a
// column's highest value is the highest of the two it was made of.
//
// Occurrences are kept the same way: per column the best of those that start in it
// and how many do.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelvarin::plot {

struct ValueRange {
  uint16_t low = UINT16_MAX;
  uint16_t high = 0;
  bool empty() const { return low > high; }
  void add(uint16_t value);
  void add(const ValueRange& other);
};

struct OccurrenceMark {
  int64_t startSample = 0;
  uint16_t value = 0;
  uint32_t count = 0;  // occurrences that start in the column; 0: none
};

class ValueTimeline {
 public:
  // Four columns for each pixel of a wide picture: a column is never wider than a
  // quarter of a pixel's time (half of it just after a merge).
  static constexpr size_t DEFAULT_COLUMNS = 8192;

  explicit ValueTimeline(size_t seriesCount, size_t columnCount = DEFAULT_COLUMNS);

  size_t seriesCount() const { return series_.size(); }
  size_t columnCount() const { return columnCount_; }
  int64_t samplesPerColumn() const { return samplesPerColumn_; }

  // The next point of a series, at or after its last one; times before 0 count as 0.
  void addPoint(size_t series, int64_t sample, uint16_t value);
  // A value of a series at one instant, held for no time: it shows in its column only.
  // Instants may come in any order (times before 0 count as 0).
  void addInstant(size_t series, int64_t sample, uint16_t value);
  // An occurrence of a series that starts at `sample` (before 0 counts as 0).
  void addOccurrence(size_t series, int64_t sample, uint16_t value);
  // Every series' last value holds until `endSample`, and no further.
  void endSeries(int64_t endSample);
  // The same for one series.
  void endSeries(size_t series, int64_t endSample);

  // What the series shows from sample `from` to `to` - 1: the columns that overlap it.
  ValueRange range(size_t series, int64_t from, int64_t to) const;
  // The best occurrence of the series that starts from `from` to `to` - 1.
  OccurrenceMark occurrence(size_t series, int64_t from, int64_t to) const;
  // The highest value of any series, 0 for none.
  uint16_t highest() const;

 private:
  struct Series {
    std::vector<ValueRange> columns;
    std::vector<OccurrenceMark> marks;
    std::optional<int64_t> lastSample;
    uint16_t lastValue = 0;
  };
  void cover(int64_t sample);                // merges columns until `sample` lies in one
  void hold(Series& series, int64_t until);  // the last value from its point to `until` - 1
  size_t columnOf(int64_t sample) const;

  size_t columnCount_;
  int64_t samplesPerColumn_ = 1;
  std::vector<Series> series_;
};

}  // namespace kelvarin::plot
