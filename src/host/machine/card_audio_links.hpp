#pragma once
// The host's sound behind the emulated card: a source of the host heard on
// one of the card's inputs, a sink of the host that takes the card's output.
// The samples pass as they are (see host/audio/sample_streams.hpp).
#include <cstdint>
#include <span>

#include "host/audio/sample_streams.hpp"
#include "platform/audio_ports.hpp"

namespace kelvarin::host {

class CardSourceLink final : public platform::AudioSource {
 public:
  explicit CardSourceLink(SampleSource& source) : source_(&source) {}
  void read(uint64_t first, std::span<float> out, uint32_t rateHz) override {
    source_->read(first, out, rateHz);
  }

 private:
  SampleSource* source_;
};

class CardSinkLink final : public platform::AudioSink {
 public:
  explicit CardSinkLink(SampleSink& sink) : sink_(&sink) {}
  void write(std::span<const uint8_t> samples, uint32_t rateHz) override {
    sink_->write(samples, rateHz);
  }

 private:
  SampleSink* sink_;
};

}  // namespace kelvarin::host
