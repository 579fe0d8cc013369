/*
 * Records values and occurrences of several series in a fixed number of equal columns of time,
 * doubling the columns' width whenever a sample falls past the last. The width is shared by all
 * series, so cover merges every series at once, and each write calls it before working out a
 * column's index. Points go through hold, which first spreads the previous value up to the new
 * one. The queries only read, at the columns' current width.
 */
#include "plot/value_timeline.hpp"

#include <algorithm>
#include <stdexcept>

namespace kelvarin::plot {

// An empty range has low 65535 and high 0, so the first value sets both; for the same reason,
// adding an empty range to another changes nothing.
void ValueRange::add(uint16_t value) {
  low = std::min(low, value);
  high = std::max(high, value);
}

void ValueRange::add(const ValueRange& other) {
  low = std::min(low, other.low);
  high = std::max(high, other.high);
}

namespace {

void addMark(OccurrenceMark& into, const OccurrenceMark& mark) {
  if (mark.count == 0) return;
  // On equal values the mark already there stays, which in a merge is the earlier column's. Values
  // 30 (count 2) and 40 (count 1) become 40 with count 3.
  if (into.count == 0 || mark.value > into.value) {
    into.startSample = mark.startSample;
    into.value = mark.value;
  }
  into.count += mark.count;
}

// Pairs of columns into one, the first half of the columns holding them all.
template <typename Column, typename Merge>
void mergePairs(std::vector<Column>& columns, Merge merge) {
  const size_t half = columns.size() / 2;
  // Works in place: column i is written only after it has been read, since i is never above 2 * i.
  for (size_t i = 0; i < half; ++i) {
    Column merged = columns[2 * i];
    merge(merged, columns[2 * i + 1]);
    columns[i] = merged;
  }
  // The second half is emptied for the time still to come.
  std::fill(columns.begin() + static_cast<std::ptrdiff_t>(half), columns.end(), Column{});
}

}  // namespace

ValueTimeline::ValueTimeline(size_t seriesCount, size_t columnCount)
    : columnCount_(columnCount), series_(seriesCount) {
  // Merging in pairs would drop the last column of an odd number.
  if (columnCount < 2 || columnCount % 2 != 0) {
    throw std::invalid_argument("a timeline needs an even number of columns, 2 or more");
  }
  for (Series& series : series_) {
    series.columns.resize(columnCount);
    series.marks.resize(columnCount);
  }
}

size_t ValueTimeline::columnOf(int64_t sample) const {
  return static_cast<size_t>(std::max<int64_t>(sample, 0) / samplesPerColumn_);
}

void ValueTimeline::cover(int64_t sample) {
  // One doubling may not be enough: with 8 columns of 1 sample, sample 20 needs two, to a width of
  // 4, and then lies in column 5.
  while (columnOf(sample) >= columnCount_) {
    for (Series& series : series_) {
      mergePairs(series.columns,
                 [](ValueRange& into, const ValueRange& other) { into.add(other); });
      mergePairs(series.marks, addMark);
    }
    samplesPerColumn_ *= 2;
  }
}

void ValueTimeline::hold(Series& series, int64_t until) {
  if (!series.lastSample || until <= *series.lastSample) return;
  // Must come before both calls of columnOf, as a merge changes what index a sample has.
  cover(until - 1);
  const size_t last = columnOf(until - 1);
  for (size_t column = columnOf(*series.lastSample); column <= last; ++column) {
    series.columns[column].add(series.lastValue);
  }
}

void ValueTimeline::addPoint(size_t series, int64_t sample, uint16_t value) {
  Series& into = series_.at(series);
  sample = std::max<int64_t>(sample, 0);
  if (into.lastSample && sample < *into.lastSample) {
    throw std::invalid_argument("a series' points come in time order");
  }
  // Uses the previous point, so it must run before lastSample and lastValue are replaced. It
  // covers only up to sample - 1; the new sample can lie one column further.
  hold(into, sample);
  cover(sample);
  into.columns[columnOf(sample)].add(value);
  into.lastSample = sample;
  into.lastValue = value;
}

void ValueTimeline::addInstant(size_t series, int64_t sample, uint16_t value) {
  Series& into = series_.at(series);
  cover(sample);
  // lastSample and lastValue are left alone, so a value being held carries on past the instant.
  into.columns[columnOf(sample)].add(value);
}

void ValueTimeline::addOccurrence(size_t series, int64_t sample, uint16_t value) {
  Series& into = series_.at(series);
  cover(sample);
  addMark(into.marks[columnOf(sample)], {std::max<int64_t>(sample, 0), value, 1});
}

void ValueTimeline::endSeries(int64_t endSample) {
  for (size_t series = 0; series < series_.size(); ++series) endSeries(series, endSample);
}

void ValueTimeline::endSeries(size_t series, int64_t endSample) {
  Series& ended = series_.at(series);
  hold(ended, endSample);
  // Leaves a gap until the next point, which starts a new run and is not checked against the old
  // one's time.
  ended.lastSample.reset();
}

ValueRange ValueTimeline::range(size_t series, int64_t from, int64_t to) const {
  ValueRange result;
  if (to <= from) return result;
  const std::vector<ValueRange>& columns = series_.at(series).columns;
  const size_t last = std::min(columnOf(to - 1), columnCount_ - 1);
  // Whole columns are read, so at a width of 4 asking for sample 5 alone gives the range of
  // samples 4 to 7. A start past the last column gives an empty range.
  for (size_t column = columnOf(from); column <= last; ++column) result.add(columns[column]);
  return result;
}

OccurrenceMark ValueTimeline::occurrence(size_t series, int64_t from, int64_t to) const {
  OccurrenceMark result;
  if (to <= from) return result;
  const std::vector<OccurrenceMark>& marks = series_.at(series).marks;
  const size_t last = std::min(columnOf(to - 1), columnCount_ - 1);
  for (size_t column = columnOf(from); column <= last; ++column) {
    const OccurrenceMark& mark = marks[column];
    // A column wider than the stretch can hold occurrences outside it.
    if (mark.count != 0 && mark.startSample >= from && mark.startSample < to) addMark(result, mark);
  }
  return result;
}

uint16_t ValueTimeline::highest() const {
  uint16_t result = 0;
  for (const Series& series : series_) {
    for (const ValueRange& column : series.columns) {
      if (!column.empty()) result = std::max(result, column.high);
    }
  }
  return result;
}

}  // namespace kelvarin::plot
