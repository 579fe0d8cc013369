"""What the workers run, and how the recordings are cut into it.

A task scores the blocks of one stretch of a recording: it reads only that stretch
(and the block before it), as kelvarin-scan reads it, returns block scores, never
writes anything, and gives the same result however often it runs, so a task whose
worker died can simply run again.

The client cuts the stretches from what the recordings' headers say, as the tasks are
submitted (TaskPlan): at most --segment-hours while much is left, smaller toward the
end of the run, so that the workers finish together instead of most of them waiting
for the last long task.

The spectrum method's task is a whole recording (scan_recording): its detector keeps
what it has heard (each band's background level over the last seconds, the
resampler's state, the candidates under way), so a stretch scanned apart would not
give the results of one scan of the recording.
"""

from __future__ import annotations

import collections
from dataclasses import dataclass

import kelvarin

BLOCKS_PER_HOUR = 3600 * kelvarin.SAMPLE_RATE // kelvarin.BLOCK_SAMPLES
# The smallest task cut toward the end of a run (8 segments, 6.4 min): what a task
# costs besides its blocks (the scheduler's round trip, opening the file, the
# scorer's set-up) stays below a few per cent of it even with one pattern.
MIN_TASK_BLOCKS = 8 * kelvarin.SEGMENT_BLOCKS
# A task is cut from what is left of the run over this many tasks per thread.
TAIL_SHARE = 1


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


def scan_segment(segment: Segment, patterns: list[kelvarin.Pattern]) -> SegmentResult:
    scores = kelvarin.score_blocks(
        segment.path, patterns, segment.first_block, threads=1, blocks=segment.blocks
    )
    return SegmentResult(kelvarin.__version__, scores)


@dataclass(frozen=True)
class RecordingResult:
    """A whole recording scanned by the spectrum method: its occurrences as (pattern from
    1, start, end, value, block), positions at `rate`, the recording's own."""

    version: str  # the worker's kelvarin
    occurrences: list[tuple[int, int, int, int, int]]
    blocks: int  # its whole blocks of 3 s
    rate: int


def scan_recording(
    path: str, patterns: list[kelvarin.SoundPattern], thresholds: list[int]
) -> RecordingResult:
    found, values = kelvarin.scan(path, patterns, thresholds, block_values=True)
    return RecordingResult(
        kelvarin.__version__,
        [(o.pattern, o.start, o.end, o.value, o.block) for o in found],
        len(values),
        kelvarin.sound_info(path).sample_rate,
    )


def header_blocks(info: kelvarin.SoundInfo) -> int | None:
    """The whole blocks a recording's header announces, if it says."""
    expected = info.expected_samples
    return None if expected is None else expected // kelvarin.BLOCK_SAMPLES


@dataclass
class _Stretch:
    """What is left to submit of one recording."""

    index: int
    path: str
    next_block: int
    end_block: int | None  # the header's length; None: one task to the end


class TaskPlan:
    """The recordings' tasks in the order they are submitted: those that cannot be cut
    (files that do not seek, headers without a length) first, as they may be long;
    then the others in order, each cut into tasks of at most `max_blocks` (None: whole
    recordings), smaller toward the end: a task is at most what is left over
    TAIL_SHARE tasks per thread, and at least MIN_TASK_BLOCKS (or max_blocks). The
    last task of a recording reads to its end, so a header that says too little loses
    nothing, and one that says too much costs a task that finds nothing."""

    def __init__(self, max_blocks: int | None):
        self.max_blocks = max_blocks
        self._whole = collections.deque()
        self._cut = collections.deque()
        self.left = 0  # the blocks that the stretches not yet submitted announce

    def add(self, index: int, path: str, info: kelvarin.SoundInfo) -> None:
        blocks = header_blocks(info)
        whole = self.max_blocks is None or not info.segmentable or blocks is None
        (self._whole if whole else self._cut).append(_Stretch(index, path, 0, blocks))
        self.left += blocks or 0

    def __bool__(self) -> bool:
        return bool(self._whole or self._cut)

    def drop(self, index: int) -> None:
        """Submits nothing more of a recording (it failed)."""
        for queue in (self._whole, self._cut):
            for stretch in [s for s in queue if s.index == index]:
                queue.remove(stretch)
                self.left -= max(0, (stretch.end_block or 0) - stretch.next_block)

    def next(self, threads: int) -> tuple[int, Segment, bool]:
        """The next task: its recording, its segment, and whether it is that recording's
        last. Only while the plan is not empty."""
        if self._whole:
            stretch = self._whole.popleft()
            self.left -= stretch.end_block or 0
            return stretch.index, Segment(stretch.path, 0, None), True
        stretch = self._cut[0]
        first = stretch.next_block
        unit = kelvarin.SEGMENT_BLOCKS
        share = -(-self.left // (TAIL_SHARE * max(threads, 1)))
        smallest = min(MIN_TASK_BLOCKS, self.max_blocks)
        size = -(-min(self.max_blocks, max(share, smallest)) // unit) * unit
        # Nothing smaller than the smallest task is left behind: it goes with this one.
        last = first + size + smallest > stretch.end_block
        taken = stretch.end_block - first if last else size
        self.left -= max(0, taken)
        if last:
            self._cut.popleft()
            return stretch.index, Segment(stretch.path, first, None), True
        stretch.next_block = first + size
        return stretch.index, Segment(stretch.path, first, size), False
