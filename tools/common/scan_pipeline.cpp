#include "common/scan_pipeline.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "detect/batch_scan.hpp"
#include "detect/detector.hpp"
#include "host/audio/audio_file.hpp"

namespace kelvarin::tools {

namespace {

constexpr size_t BLOCK = PATTERN_SAMPLES;

// A stretch of the recording: its own blocks, after the whole block before them
// (when there is one), whose slope bits the first of them is compared with.
struct Piece {
  uint64_t firstBlock = 0;
  std::vector<uint8_t> samples;
  bool last = false;  // the recording ends in it
};

struct PieceResult {
  std::vector<detect::BlockValues> blocks;
  uint64_t ownSamples = 0;  // the tail short of a block included
  bool last = false;
  std::exception_ptr error;  // reading or scoring failed
};

std::span<const uint8_t, BLOCK> blockAt(const std::vector<uint8_t>& samples, size_t start) {
  return std::span<const uint8_t, BLOCK>(samples.data() + start, BLOCK);
}

// Segment `index` of a file that seeks, with the block before it, on a decoder of its own,
// into `piece`, whose buffer a worker keeps from one segment to the next.
void readSegmentPiece(const SoundInput& input, uint64_t index, Piece& piece) {
  piece.firstBlock = index * SEGMENT_BLOCKS;
  const uint64_t blocksBefore = index > 0 ? 1 : 0;
  piece.samples.resize((SEGMENT_BLOCKS + blocksBefore) * BLOCK);
  const size_t got = input.readSegment((piece.firstBlock - blocksBefore) * BLOCK, piece.samples);
  piece.last = got < piece.samples.size();
  piece.samples.resize(got);
}

Piece segmentPiece(const SoundInput& input, uint64_t index) {
  Piece piece;
  readSegmentPiece(input, index, piece);
  return piece;
}

PieceResult scorePiece(const detect::BlockScorer& scorer, const Piece& piece) {
  PieceResult result;
  result.last = piece.last;
  const size_t before = piece.firstBlock > 0 ? BLOCK : 0;
  if (piece.samples.size() <= before) {
    result.last = true;  // the recording ended exactly where the piece began
    return result;
  }
  result.ownSamples = piece.samples.size() - before;
  engine::SlopeBits previous = before > 0 ? detect::blockSlopeBits(blockAt(piece.samples, 0))
                                          : detect::freshProgramHistory();
  for (size_t start = before; start + BLOCK <= piece.samples.size(); start += BLOCK) {
    const engine::SlopeBits newest = detect::blockSlopeBits(blockAt(piece.samples, start));
    result.blocks.push_back(
        scorer.score(piece.firstBlock + result.blocks.size(), previous, newest));
    previous = newest;
  }
  return result;
}

class Pipeline {
 public:
  Pipeline(SoundInput& input, std::span<const detect::DetectorPattern> patterns,
           const ScanOptions& options, ScanConsumer& consumer)
      : input_(input),
        patterns_(patterns),
        scorer_(detect::bitsOf(patterns)),
        threads_(std::max(options.threads, 1u)),
        blocksPerPiece_(input.segmentable() ? SEGMENT_BLOCKS
                                            : std::max<size_t>(options.streamBlocksPerJob, 1)),
        // Results are small (some 1.6 KB a piece), so many pieces may be done ahead of
        // the one the consumer waits for: a worker that the system holds up for a while
        // then stops no other. Queued samples are large (300 KB a piece): a few per
        // worker keep the workers fed.
        window_(16 * threads_ + 16),
        queueLimit_(2 * threads_),
        consumer_(consumer) {}

  ScanTotals run() {
    std::vector<std::jthread> threads;
    // Declared after the threads, so that it runs first: stops them before the joins.
    struct Stop {
      Pipeline& pipeline;
      ~Stop() { pipeline.stop(); }
    } stopOnExit{*this};
    if (input_.segmentable()) {
      for (unsigned t = 0; t < threads_; ++t) threads.emplace_back([this] { readSegments(); });
    } else {
      threads.emplace_back([this] { readInOrder(); });
      for (unsigned t = 0; t < threads_; ++t) threads.emplace_back([this] { scoreQueued(); });
    }
    return deliver();
  }

 private:
  void stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }

  // Whether piece `index` may be read now; waits while it is too far ahead of the
  // consumer. False when the scan is over.
  bool waitForRoom(std::unique_lock<std::mutex>& lock, uint64_t index) {
    changed_.wait(lock, [&] { return stopping_ || index < nextDelivered_ + window_; });
    return !stopping_;
  }

  void post(uint64_t index, PieceResult result) {
    std::lock_guard lock(mutex_);
    if (result.last && !result.error) endPiece_ = std::min(endPiece_, index + 1);
    done_.emplace(index, std::move(result));
    changed_.notify_all();
  }

  // A worker on a file that seeks: the next segment, read on a decoder of its own. Its
  // one buffer serves every segment it reads: fresh buffers of 300 KB per segment cost
  // each thread page faults, which the threads of a process take in turn.
  void readSegments() {
    Piece piece;
    for (;;) {
      uint64_t index = 0;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
          return stopping_ || nextSegment_ >= endPiece_ || nextSegment_ < nextDelivered_ + window_;
        });
        if (stopping_ || nextSegment_ >= endPiece_) return;
        index = nextSegment_++;
      }
      PieceResult result;
      try {
        readSegmentPiece(input_, index, piece);
        result = scorePiece(scorer_, piece);
      } catch (...) {
        result.error = std::current_exception();
      }
      post(index, std::move(result));
    }
  }

  // The one reader of an input read in order: cuts it into pieces for the workers.
  void readInOrder() {
    std::vector<uint8_t> blockBefore;
    for (uint64_t index = 0;; ++index) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || queued_.size() < queueLimit_; });
        if (!waitForRoom(lock, index)) return;
      }
      Piece piece;
      piece.firstBlock = index * blocksPerPiece_;
      try {
        const size_t before = blockBefore.size();
        const size_t wanted = blocksPerPiece_ * BLOCK;
        piece.samples = std::vector<uint8_t>(before + wanted);
        std::copy(blockBefore.begin(), blockBefore.end(), piece.samples.begin());
        const size_t got = input_.read(std::span<uint8_t>(piece.samples).subspan(before));
        piece.last = got < wanted;
        piece.samples.resize(before + got);
        if (!piece.last) blockBefore.assign(piece.samples.end() - BLOCK, piece.samples.end());
      } catch (...) {
        PieceResult failed;
        failed.error = std::current_exception();
        post(index, std::move(failed));
        std::lock_guard lock(mutex_);
        readerDone_ = true;
        changed_.notify_all();
        return;
      }
      std::lock_guard lock(mutex_);
      queued_.push_back({index, std::move(piece)});
      readerDone_ = queued_.back().second.last;
      changed_.notify_all();
      if (readerDone_) return;
    }
  }

  // A worker on an input read in order: scores the pieces the reader queued.
  void scoreQueued() {
    for (;;) {
      std::pair<uint64_t, Piece> next;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || !queued_.empty() || readerDone_; });
        if (stopping_ || queued_.empty()) return;
        next = std::move(queued_.front());
        queued_.pop_front();
        changed_.notify_all();  // room in the queue for the reader
      }
      PieceResult result;
      try {
        result = scorePiece(scorer_, next.second);
      } catch (...) {
        result.error = std::current_exception();
      }
      post(next.first, std::move(result));
    }
  }

  // On the caller's thread: the pieces in order, to the occurrences and the consumer.
  ScanTotals deliver() {
    detect::OccurrenceFinder finder(detect::thresholdsOf(patterns_));
    std::vector<detect::Occurrence> finals;
    const auto handOver = [&] {
      for (const detect::Occurrence& occurrence : finals) consumer_.occurrence(occurrence);
      finals.clear();
    };
    ScanTotals totals;
    for (uint64_t index = 0;; ++index) {
      PieceResult result;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done_.contains(index); });
        const auto found = done_.find(index);
        result = std::move(found->second);
        done_.erase(found);
        nextDelivered_ = index + 1;
        changed_.notify_all();
      }
      if (result.error) std::rethrow_exception(result.error);
      for (const detect::BlockValues& values : result.blocks) {
        consumer_.block(values);
        finder.add(values, finals);
        handOver();
      }
      totals.blocks += result.blocks.size();
      totals.samples += result.ownSamples;
      consumer_.progress(totals.samples, input_.expectedSamples());
      if (result.last) break;
    }
    if (totals.samples == 0) throw AudioFileError(input_.description() + " holds no audio frames");
    finder.finish(finals);
    handOver();
    return totals;
  }

  SoundInput& input_;
  std::span<const detect::DetectorPattern> patterns_;
  const detect::BlockScorer scorer_;
  const unsigned threads_;
  const size_t blocksPerPiece_;
  const uint64_t window_;
  const size_t queueLimit_;
  ScanConsumer& consumer_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  uint64_t nextDelivered_ = 0;      // the piece the consumer waits for
  uint64_t nextSegment_ = 0;        // the segment the next worker reads
  uint64_t endPiece_ = UINT64_MAX;  // one past the piece the recording ends in, once known
  std::map<uint64_t, PieceResult> done_;
  std::deque<std::pair<uint64_t, Piece>> queued_;  // read in order, not yet scored
  bool readerDone_ = false;
};

}  // namespace

ScanTotals scanSound(SoundInput& input, std::span<const detect::DetectorPattern> patterns,
                     const ScanOptions& options, ScanConsumer& consumer) {
  detect::checkPatterns(patterns);
  Pipeline pipeline(input, patterns, options, consumer);
  return pipeline.run();
}

SegmentScores scoreSegments(const SoundInput& input,
                            std::span<const detect::DetectorPattern> patterns,
                            uint64_t firstSegment, uint64_t segmentCount, unsigned threads) {
  detect::checkPatterns(patterns);
  const detect::BlockScorer scorer(detect::bitsOf(patterns));
  const unsigned workers = std::max(threads, 1u);
  const uint64_t end = firstSegment + std::min(segmentCount, UINT64_MAX - firstSegment);
  SegmentScores scores;
  // In waves of a few segments per thread: where the recording ends is known only once
  // a segment comes back short, and a header's length is not to be trusted for it.
  for (uint64_t next = firstSegment; next < end && !scores.ended;) {
    std::vector<PieceResult> wave(std::min<uint64_t>(end - next, 4 * uint64_t{workers}));
    detect::forEachIndex(wave.size(), workers, [&](size_t i) {
      // Each thread keeps its buffer from one segment to the next (and, with one
      // thread, from one call to the next: the archive's tasks), so that a segment
      // costs no fresh pages.
      thread_local Piece piece;
      readSegmentPiece(input, next + i, piece);
      wave[i] = scorePiece(scorer, piece);
    });
    for (PieceResult& result : wave) {
      scores.blocks.insert(scores.blocks.end(), result.blocks.begin(), result.blocks.end());
      scores.samples += result.ownSamples;
      if (result.last) {
        scores.ended = true;
        break;
      }
    }
    next += wave.size();
  }
  if (firstSegment == 0 && scores.samples == 0) {
    throw AudioFileError(input.description() + " holds no audio frames");
  }
  return scores;
}

std::vector<uint8_t> segmentSamples(const SoundInput& input, uint64_t index) {
  Piece piece = segmentPiece(input, index);
  const size_t before = std::min<size_t>(index > 0 ? BLOCK : 0, piece.samples.size());
  piece.samples.erase(piece.samples.begin(),
                      piece.samples.begin() + static_cast<std::ptrdiff_t>(before));
  return std::move(piece.samples);
}

}  // namespace kelvarin::tools
