"""What the workers run: the blocks of one segment of a recording scored.

A task reads only its own stretch of the recording (and the block before it), as
kelvarin-scan reads it, returns block scores, never writes anything, and gives the
same result however often it runs, so a task whose worker died can simply run again.
"""

from __future__ import annotations

from dataclasses import dataclass

import kelvarin

BLOCKS_PER_HOUR = 3600 * kelvarin.SAMPLE_RATE // kelvarin.BLOCK_SAMPLES


def segment_blocks_of(hours: float) -> int | None:
    """Blocks per task for segments of about `hours` (0: whole recordings, None): whole
    multiples of kelvarin-scan's own segments, which are read on decoders of their own."""
    if hours <= 0:
        return None
    unit = kelvarin.SEGMENT_BLOCKS
    return max(1, round(hours * BLOCKS_PER_HOUR / unit)) * unit


@dataclass(frozen=True)
class Segment:
    path: str
    first_block: int
    blocks: int | None  # None: to the end of the recording


@dataclass(frozen=True)
class SegmentResult:
    version: str  # the worker's kelvarin
    scores: kelvarin.BlockScores
    ended: bool  # the recording ends in this segment
    expected_blocks: int | None  # the whole blocks the header announces, if it says
    sample_rate: int  # the recording's own, for the starts as its samples


def later_segments(path: str, first: SegmentResult, step: int | None) -> list[Segment]:
    """The tasks after a recording's first, as long as its header says it is; the last
    reads to the end, so a header that says too little loses nothing, and one that says
    too much costs tasks that find nothing."""
    if first.ended:
        return []
    end = max(first.expected_blocks or 0, step + 1)
    firsts = range(step, end, step)
    return [Segment(path, f, None if f == firsts[-1] else step) for f in firsts]


def scan_segment(segment: Segment, patterns: list[kelvarin.Pattern]) -> SegmentResult:
    info = kelvarin.sound_info(segment.path)
    # A file whose decoder cannot seek to the sample is read whole, by its first task.
    blocks = segment.blocks if info.segmentable else None
    scores = kelvarin.score_blocks(
        segment.path, patterns, segment.first_block, threads=1, blocks=blocks
    )
    ended = blocks is None or scores.samples < blocks * kelvarin.BLOCK_SAMPLES
    expected = info.expected_samples
    return SegmentResult(
        kelvarin.__version__,
        scores,
        ended,
        None if expected is None else expected // kelvarin.BLOCK_SAMPLES,
        info.sample_rate,
    )
