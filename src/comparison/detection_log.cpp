#include "comparison/detection_log.hpp"

#include <string_view>

#include "comparison/comparison_screen.hpp"
#include "core/shared_state.hpp"
#include "platform/services.hpp"

namespace kelvarin {

namespace {

using platform::DosResult;

// Without a note the user would take an empty log for a quiet comparison.
// The Finish entry comes after the screen is cleared for the menu, which
// would keep a stray note, so it drops an entry silently.
enum class OnFailure : bool { Silent, ShowNote };

void showLogNotWritten(OnFailure onFailure) {
  if (onFailure == OnFailure::ShowNote) showLogNote();
}

// One entry appended to the opened log. A failed write ends the entry there:
// it stays short and nothing more is written into it.
class LogEntry {
 public:
  LogEntry(uint16_t handle, OnFailure onFailure) : handle_(handle), onFailure_(onFailure) {
    state().fileHandle = handle;
    written_ = !platform::dosMoveFilePointer(handle, platform::DosSeekOrigin::End, 0).failed();
  }
  ~LogEntry() {
    platform::dosCloseFile(handle_);
    if (!written_) showLogNotWritten(onFailure_);
  }
  LogEntry(const LogEntry&) = delete;
  LogEntry& operator=(const LogEntry&) = delete;

  void write(const char* bytes, uint16_t count) {
    if (!written_ || count == 0) return;
    const DosResult r = platform::dosWriteFile(handle_, bytes, count);
    written_ = !r.failed() && r.value == count;
  }
  void write(std::string_view text) { write(text.data(), static_cast<uint16_t>(text.size())); }
  void writeDateTime() { write(state().dateTimeText.data(), DATE_TIME_LENGTH); }
  void writeRemarkOf(uint8_t patternIndex) {
    const CountedText& remark = state().patternRemarks[patternIndex];
    if (remark.length == 0) return;
    write(LOG_REMARK_GAP);
    write(remark.characters.data(), remark.length);
  }

 private:
  uint16_t handle_;
  OnFailure onFailure_;
  bool written_ = false;
};

// The coincidence and Finish entries only ever go into an existing log.
bool openExistingLog(uint16_t& handle, OnFailure onFailure) {
  const DosResult r = platform::dosOpenFile(DETECTION_LOG_NAME, platform::DosAccess::Write);
  if (r.failed()) {
    showLogNotWritten(onFailure);
    return false;
  }
  handle = static_cast<uint16_t>(r.value);
  return true;
}

}  // namespace

void logComparisonStart() {
  DosResult r = platform::dosOpenFile(DETECTION_LOG_NAME, platform::DosAccess::Write);
  if (r.failed()) r = platform::dosCreateFile(DETECTION_LOG_NAME, platform::DOS_NORMAL_FILE);
  if (r.failed()) {
    showLogNotWritten(OnFailure::ShowNote);
    return;
  }
  LogEntry entry(static_cast<uint16_t>(r.value), OnFailure::ShowNote);
  entry.write(LOG_START_LEAD);
  entry.writeDateTime();
  for (uint8_t k = 0; k < 3; ++k)
    if (state().comparisonSelection & (1u << k)) entry.writeRemarkOf(k);
}

void logCoincidence(uint8_t patternIndex) {
  uint16_t handle = 0;
  if (!openExistingLog(handle, OnFailure::ShowNote)) return;
  LogEntry entry(handle, OnFailure::ShowNote);
  entry.write(LOG_COINCIDENCE_LEAD);
  entry.writeDateTime();
  entry.writeRemarkOf(patternIndex);
}

void logComparisonFinish() {
  uint16_t handle = 0;
  if (!openExistingLog(handle, OnFailure::Silent)) return;
  LogEntry entry(handle, OnFailure::Silent);
  entry.write(LOG_FINISH_LEAD);
  entry.writeDateTime();
}

}  // namespace kelvarin
