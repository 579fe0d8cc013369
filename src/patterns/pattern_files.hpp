#pragma once
// The fixed-size WAV files of the patterns and the check files: the constant
// 44-byte header and one 3-second block of 18,432 samples, 18,476 bytes.
//
// A writer never leaves a half-written file under the real name: DOS creates
// the file anew beside the old one and puts it in place when it is closed
// whole, so a full disk or a refused create keeps the previous file as it was.

namespace kelvarin {

inline constexpr const char* PATTERN_FILE_NAMES[3] = {"pattern1.wav", "pattern2.wav",
                                                      "pattern3.wav"};

// Present: the file opens and is exactly 18,476 bytes long.
bool checkPatternFile(const char* name);
// The header and the 18,432 samples of sample buffer A; false when the file
// could not be written whole (the previous file is then untouched).
bool writePatternFile(const char* name);
// The 18,432 bytes behind the file's first 44 into sample buffer A, whatever
// the header says. False when the file could not be opened, positioned or read
// whole: a failed open, seek or read leaves sample buffer A as it was; a file
// that ends early gives only the bytes it has, the rest keep their contents.
bool readPatternFile(const char* name);
// The header and the capture buffer, under checkFilePath; false when the file
// could not be written whole.
bool writeCheckFile();

}  // namespace kelvarin
