"""What the workers run: the blocks of one segment of a recording scored.

A task returns block scores, never writes anything, and gives the same result
however often it runs, so a task whose worker died can simply run again.
"""

from __future__ import annotations

import os
import threading
from dataclasses import dataclass

import kelvarin

BLOCKS_PER_HOUR = 3600 * kelvarin.SAMPLE_RATE // kelvarin.BLOCK_SAMPLES


@dataclass(frozen=True)
class Segment:
    path: str
    first_block: int
    blocks: int | None  # None: to the end of the recording


@dataclass(frozen=True)
class SegmentResult:
    version: str  # the worker's kelvarin
    scores: kelvarin.BlockScores
    recording_blocks: int  # whole blocks of the recording
    recording_samples: int


# The recording the last segment came from: until segments can be read on their own,
# a segment is cut from the whole recording, so the next segment of the same one on
# this worker need not read it again.
_cache_lock = threading.Lock()
_cache: tuple[tuple, object] | None = None


def _recording_samples(path: str, whole: bool):
    global _cache
    status = os.stat(path)
    key = (path, status.st_ino, status.st_size, status.st_mtime_ns)
    with _cache_lock:
        if _cache is not None and _cache[0] == key:
            return _cache[1]
    samples = kelvarin.load_audio(path)
    if not whole:
        with _cache_lock:
            _cache = (key, samples)
    return samples


def scan_segment(segment: Segment, patterns: list[kelvarin.Pattern]) -> SegmentResult:
    samples = _recording_samples(
        segment.path, whole=segment.first_block == 0 and segment.blocks is None
    )
    n = kelvarin.BLOCK_SAMPLES
    # The block before the first one, which the first is compared with.
    start = 0 if segment.first_block == 0 else (segment.first_block - 1) * n
    end = len(samples) if segment.blocks is None else (segment.first_block + segment.blocks) * n
    scores = kelvarin.score_blocks(samples[start:end], patterns, segment.first_block, threads=1)
    return SegmentResult(kelvarin.__version__, scores, len(samples) // n, len(samples))
