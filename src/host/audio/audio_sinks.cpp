/*
 * Sample blocks enter through CardRateSink::write, which forwards them unchanged or converts them
 * into a reused buffer, then hands them to writeAtCardRate. Its counters carry over between calls,
 * so how a stream is cut into blocks does not alter the converted result. WavFileSink appends the
 * bytes to its file and holds the first failure, which stops further writes, until close() reports
 * it.
 */
#include "host/audio/audio_sinks.hpp"

#include <stdexcept>
#include <utility>

#include "base/printable_text.hpp"
#include "host/audio/audio_rates.hpp"

namespace kelvarin::host {

void CardRateSink::write(std::span<const uint8_t> samples, uint32_t rateHz) {
  if (rateHz == CARD_RATE_HZ || rateHz == 0) {
    writeAtCardRate(samples);
    return;
  }
  if (rateHz != rateHz_) {
    rateHz_ = rateHz;
    samplesIn_ = 0;
    samplesOut_ = 0;
  }
  // Output sample j takes the input sample current when it begins; the ones
  // that fall into this write are those whose input sample is in it.
  converted_.clear();
  const uint64_t end = samplesIn_ + samples.size();
  // The previous call stopped at an input index no lower than samplesIn_, so the subtraction below
  // cannot wrap. At 12288 Hz a first write of 3 samples yields inputs 0 and 2; the next output
  // needs input 4, element 1 of the following write.
  for (;;) {
    const uint64_t at = heldIndex(samplesOut_, CARD_RATE_HZ, rateHz);
    if (at >= end) break;
    converted_.push_back(samples[static_cast<size_t>(at - samplesIn_)]);
    ++samplesOut_;
  }
  samplesIn_ = end;
  if (!converted_.empty()) writeAtCardRate(converted_);
}

WavFileSink::WavFileSink(std::filesystem::path file) : file_(std::move(file)) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(CARD_RATE_HZ);
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
  handle_.reset(sf_open(file_.c_str(), SFM_WRITE, &info));
  if (!handle_) {
    throw std::runtime_error("cannot write output file " + base::quotedText(file_.string()) + ": " +
                             sf_strerror(nullptr));
  }
}

WavFileSink::~WavFileSink() {
  // The result is dropped here; a caller who needs it must call close() first.
  close();
}

void WavFileSink::writeAtCardRate(std::span<const uint8_t> samples) {
  if (!handle_ || failure_ || samples.empty()) return;
  // Unsigned 8-bit is the file's own sample format: the bytes go in as they are.
  const sf_count_t written =
      sf_write_raw(handle_.get(), samples.data(), static_cast<sf_count_t>(samples.size()));
  if (written > 0) samplesWritten_ += static_cast<uint64_t>(written);
  if (written != static_cast<sf_count_t>(samples.size())) {
    failure_ = "writing output file " + base::quotedText(file_.string()) + " stopped after " +
               std::to_string(samplesWritten_) + " samples: " + sf_strerror(handle_.get());
    return;
  }
  samplesSinceHeader_ += samples.size();
  if (samplesSinceHeader_ >= CARD_RATE_HZ) {
    samplesSinceHeader_ = 0;
    sf_command(handle_.get(), SFC_UPDATE_HEADER_NOW, nullptr, 0);
  }
}

std::optional<std::string> WavFileSink::close() {
  if (handle_) {
    // release() gives up ownership first, so the deleter cannot close the handle again.
    if (sf_close(handle_.release()) != 0 && !failure_) {
      failure_ = "cannot finish output file " + base::quotedText(file_.string());
    }
  }
  return std::exchange(failure_, std::nullopt);
}

}  // namespace kelvarin::host
