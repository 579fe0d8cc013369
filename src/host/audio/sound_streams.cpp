#include "host/audio/sound_streams.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "base/printable_text.hpp"
#include "base/unique_fd.hpp"
#include "host/audio/audio_file.hpp"

namespace kelvarin {

namespace {

// What a header's length may be and still be a length: libsndfile marks one that a
// stream leaves open with about 2^62 frames, and 2^48 frames last over eleven years
// even at 768 kHz.
constexpr sf_count_t MOST_FRAMES_ANNOUNCED = sf_count_t{1} << 48;

// What a default Linux pipe holds, so that the header goes in without a thread to feed it.
constexpr size_t HEADER_BYTES = 64 * 1024;

const char* kindOfFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// The forms whose header libsndfile trims to the file, and whose stream reading of
// the header stops where the samples begin.
bool trimsItsLength(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_AU:
    case SF_FORMAT_CAF:
      return true;
    default:
      return false;
  }
}

// The codecs that libsndfile reads as raw PCM just as inside a container.
bool readsAsRaw(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      return true;
    default:
      return false;
  }
}

// Up to out.size() bytes from `offset`, fewer only at the end of the file.
size_t readAt(int fd, std::span<char> out, off_t offset) {
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t got =
        ::pread(fd, out.data() + done, out.size() - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

}  // namespace

int openRegularFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    throw AudioFileError("cannot read audio file " + base::quotedText(path) + ": " +
                         std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw AudioFileError(base::quotedText(path) + " is " + kindOfFile(st.st_mode) +
                         ", not an audio file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::optional<sf_count_t> announcedFrames(int fd, const SF_INFO& opened) {
  if (!trimsItsLength(opened.format)) return std::nullopt;
  // Where libsndfile, having read the header, left the file: where the samples begin.
  // The stream is given the header and some samples, so that its reading of the header
  // never meets the stream's end.
  const off_t samplesStart = ::lseek(fd, 0, SEEK_CUR);
  std::vector<char> start(HEADER_BYTES);
  const size_t got = readAt(fd, start, 0);
  if (samplesStart <= 0 || static_cast<size_t>(samplesStart) >= got) return std::nullopt;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return std::nullopt;
  const base::UniqueFd reading(ends[0]);
  base::UniqueFd writing(ends[1]);
  const ssize_t written = ::write(writing.get(), start.data(), got);
  writing.reset();  // the stream ends there
  if (written <= samplesStart) return std::nullopt;
  ::fcntl(reading.get(), F_SETFL, ::fcntl(reading.get(), F_GETFL) & ~O_NONBLOCK);
  SF_INFO info{};
  const SndfileHandle stream(sf_open_fd(reading.get(), SFM_READ, &info, SF_FALSE));
  if (!stream || !trimsItsLength(info.format) || info.frames <= 0 ||
      info.frames >= MOST_FRAMES_ANNOUNCED) {
    return std::nullopt;
  }
  return info.frames;
}

SndfileHandle DescriptorStream::openRaw(SF_INFO& info, const std::string& description) {
  static SF_VIRTUAL_IO io{&DescriptorStream::length, &DescriptorStream::seek,
                          &DescriptorStream::read, &DescriptorStream::write,
                          &DescriptorStream::tell};
  SndfileHandle file(sf_open_virtual(&io, SFM_READ, &info, this));
  if (!file) {
    throw AudioFileError("cannot read " + description + " as sound: " + sf_strerror(nullptr));
  }
  return file;
}

sf_count_t DescriptorStream::length(void*) {
  return SF_COUNT_MAX;
}

sf_count_t DescriptorStream::seek(sf_count_t offset, int whence, void* self) {
  // Only to where it is: libsndfile's raw reader asks for the start once.
  const auto& stream = *static_cast<DescriptorStream*>(self);
  const bool here =
      (whence == SEEK_SET && offset == stream.position_) || (whence == SEEK_CUR && offset == 0);
  return here ? stream.position_ : -1;
}

sf_count_t DescriptorStream::read(void* destination, sf_count_t count, void* self) {
  auto& stream = *static_cast<DescriptorStream*>(self);
  auto* bytes = static_cast<char*>(destination);
  sf_count_t done = 0;
  // As many as asked (libsndfile takes fewer for the end), across a pipe's pieces.
  while (done < count && stream.failure_ == 0) {
    const ssize_t got = ::read(stream.fd_, bytes + done, static_cast<size_t>(count - done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) stream.failure_ = errno;
    if (got <= 0) break;
    done += got;
  }
  stream.position_ += done;
  return done;
}

sf_count_t DescriptorStream::write(const void*, sf_count_t, void*) {
  return 0;
}

sf_count_t DescriptorStream::tell(void* self) {
  return static_cast<DescriptorStream*>(self)->position_;
}

std::optional<SF_INFO> rawFormOfStreamedWav(const SF_INFO& info) {
  // Not RF64: libsndfile reads 8 bytes of samples as a chunk after its data header on
  // a stream, so its own reading stays (RF64 has no length to guess anyway).
  const int container = info.format & SF_FORMAT_TYPEMASK;
  if (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX) return std::nullopt;
  if (!readsAsRaw(info.format)) return std::nullopt;
  SF_INFO raw{};
  raw.samplerate = info.samplerate;
  raw.channels = info.channels;
  // RIFX is the big-endian WAV; libsndfile marks it so, and leaves the others unmarked.
  const int endian =
      (info.format & SF_FORMAT_ENDMASK) == SF_ENDIAN_BIG ? SF_ENDIAN_BIG : SF_ENDIAN_LITTLE;
  raw.format = SF_FORMAT_RAW | (info.format & SF_FORMAT_SUBMASK) | endian;
  return raw;
}

}  // namespace kelvarin
