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
"""

from kelvarin._kelvarin import (
    BLOCK_SAMPLES,
    DEFAULT_THRESHOLD,
    MAX_PATTERNS,
    MAX_THRESHOLD,
    RISES_NEEDED,
    SAMPLE_RATE,
    AudioFileError,
    BlockScores,
    Detector,
    Occurrence,
    Pattern,
    PatternRefused,
    __version__,
    find_occurrences,
    load_audio,
    scan,
    score_blocks,
)

__all__ = [
    "BLOCK_SAMPLES",
    "DEFAULT_THRESHOLD",
    "MAX_PATTERNS",
    "MAX_THRESHOLD",
    "RISES_NEEDED",
    "SAMPLE_RATE",
    "AudioFileError",
    "BlockScores",
    "Detector",
    "Occurrence",
    "Pattern",
    "PatternRefused",
    "__version__",
    "find_occurrences",
    "load_audio",
    "scan",
    "score_blocks",
]
