"""Finds recorded sounds (patterns) in audio, as the Kelvarin program compares them.

Every 3-second block of a recording (18,432 unsigned 8-bit samples at 6144 Hz) is
compared with each pattern at every offset, with the similarity value (0 to about 92)
that a live comparison started on the same sound would show; each sound found is
reported once, with the sample where it starts. The results are kelvarin-scan's.

    import kelvarin
    bell = kelvarin.Pattern.from_file("bell.wav")
    for found in kelvarin.scan("night.flac", [bell], threshold=30):
        print(found.name, found.start_seconds, found.value)

`scan` takes a whole recording (a file or samples); `Detector` a stream fed in
chunks; `score_blocks` and `find_occurrences` a recording in segments scored apart
(kelvarin.archive runs them on a Dask cluster). The engine runs without the GIL.

The spectrum method, for sounds the slope bits cannot find (short, high, quiet,
faster or slower, through a telephone or a codec): SoundPattern, or
Pattern.from_file(path, method="spectrum"), a whole sound at its own rate; scan and
Detector take such patterns too, recordings at their own rate.
"""

from kelvarin._kelvarin import (
    BLOCK_SAMPLES,
    DEFAULT_THRESHOLD,
    MAX_PATTERNS,
    MAX_THRESHOLD,
    RISES_NEEDED,
    SAMPLE_RATE,
    SEGMENT_BLOCKS,
    SPECTRUM_DEFAULT_THRESHOLD,
    AudioFileError,
    BlockScores,
    Detector,
    Occurrence,
    Pattern,
    PatternRefused,
    SoundInfo,
    SoundPattern,
    __version__,
    find_occurrences,
    load_audio,
    scan,
    score_blocks,
    sound_info,
)

__all__ = [
    "BLOCK_SAMPLES",
    "DEFAULT_THRESHOLD",
    "MAX_PATTERNS",
    "MAX_THRESHOLD",
    "RISES_NEEDED",
    "SAMPLE_RATE",
    "SEGMENT_BLOCKS",
    "AudioFileError",
    "BlockScores",
    "Detector",
    "Occurrence",
    "Pattern",
    "PatternRefused",
    "SoundInfo",
    "SoundPattern",
    "SPECTRUM_DEFAULT_THRESHOLD",
    "__version__",
    "find_occurrences",
    "load_audio",
    "scan",
    "score_blocks",
    "sound_info",
]
