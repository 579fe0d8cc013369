#pragma once
// The fixed-size WAV files of the patterns and the check files.

namespace kelvarin {

inline constexpr const char* PATTERN_FILE_NAMES[3] = {"pattern1.wav", "pattern2.wav",
                                                      "pattern3.wav"};

// The header and the 18,432 samples of sample buffer A.
void writePatternFile(const char* name);
// The 18,432 bytes behind the file's first 44 into sample buffer A.
void readPatternFile(const char* name);
// The header and the capture buffer, under checkFilePath.
void writeCheckFile();

}  // namespace kelvarin
