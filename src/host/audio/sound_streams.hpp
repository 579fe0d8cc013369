#pragma once
// libsndfile on the descriptors a recording comes from, and what their headers say
// about their length. A regular file is measured: libsndfile trims a header's length
// to what the file holds, and says so only in its log. Anything else (a pipe, a
// socket, a device) is read in order to its end, and there a WAV header's data length
// is only a hint: its writer did not know the length and put 0, 0x7FFFFFFF, 0x80000000,
// 0xFFFFFFFF or a guess there (arecord, ffmpeg and sox writing to a pipe).
#include <sndfile.h>

#include <memory>
#include <optional>
#include <string>

namespace kelvarin {

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

// `path` opened for reading if it is a regular file; throws AudioFileError naming it
// and what it is otherwise, so that a FIFO or a device never keeps the caller waiting
// for data that may never come (a pipe is read as standard input).
int openRegularFile(const std::string& path);

// The frames that the header of the regular file open on `fd` announces, as libsndfile
// reads the header from a stream, which it cannot measure and so does not trim; none
// where it does not tell (a length it marks unknown, a header of more than 64 KB, a
// form that it does not trim). Call it when libsndfile has just opened the file
// (`opened` as it gave it), before anything is read; the offset is left as it was.
std::optional<sf_count_t> announcedFrames(int fd, const SF_INFO& opened);

// A descriptor read in order through libsndfile's virtual I/O that claims no length,
// so that raw PCM on it is read to its end: libsndfile itself takes a device as empty
// and a pipe's WAV header as the truth.
class DescriptorStream {
 public:
  explicit DescriptorStream(int fd) : fd_(fd) {}
  DescriptorStream(const DescriptorStream&) = delete;
  DescriptorStream& operator=(const DescriptorStream&) = delete;

  // Raw PCM of the form `info` gives (SF_FORMAT_RAW, rate, channels); the stream must
  // outlive the handle. Throws AudioFileError naming `description`.
  SndfileHandle openRaw(SF_INFO& info, const std::string& description);
  // The errno of a read that failed (the stream then ended there), or 0.
  int failure() const { return failure_; }

 private:
  static sf_count_t length(void* self);
  static sf_count_t seek(sf_count_t offset, int whence, void* self);
  static sf_count_t read(void* destination, sf_count_t count, void* self);
  static sf_count_t write(const void* source, sf_count_t count, void* self);
  static sf_count_t tell(void* self);

  int fd_;
  sf_count_t position_ = 0;
  int failure_ = 0;
};

// After libsndfile has read a WAV header (RIFF, RIFX, WAVE_FORMAT_EXTENSIBLE) from a
// stream, which leaves the stream where the samples begin: the raw form of its
// samples, to read them on to the stream's end whatever the header's length. None for
// other forms, and for codecs that only their container can decode (ADPCM, GSM).
std::optional<SF_INFO> rawFormOfStreamedWav(const SF_INFO& info);

}  // namespace kelvarin
