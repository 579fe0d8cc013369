# Types of the compiled module; the docstrings are in the module itself.
import os
from collections.abc import Sequence
from typing import Literal, overload

import numpy as np
import numpy.typing as npt

__version__: str
SAMPLE_RATE: int
BLOCK_SAMPLES: int
DEFAULT_THRESHOLD: int
MAX_THRESHOLD: int
RISES_NEEDED: int
MAX_PATTERNS: int
SEGMENT_BLOCKS: int
SPECTRUM_DEFAULT_THRESHOLD: int

_Path = str | os.PathLike[str]
_Samples = npt.NDArray[np.uint8] | bytes | bytearray | memoryview
_Patterns = Pattern | Sequence[Pattern] | SoundPattern | Sequence[SoundPattern]
_Thresholds = int | Sequence[int] | None
_Floats = npt.NDArray[np.float32] | npt.NDArray[np.float64]

class PatternRefused(ValueError):
    rises: int
    needed: int

class AudioFileError(OSError): ...

class Pattern:
    @overload
    @staticmethod
    def from_file(
        path: _Path, name: str | None = None, method: Literal["slope"] = "slope"
    ) -> Pattern: ...
    @overload
    @staticmethod
    def from_file(
        path: _Path, name: str | None = None, method: Literal["spectrum"] = ...
    ) -> SoundPattern: ...
    @staticmethod
    def from_samples(samples: _Samples, name: str = "pattern") -> Pattern: ...
    @property
    def name(self) -> str: ...
    @property
    def file(self) -> str | None: ...
    @property
    def rises(self) -> int: ...
    @property
    def samples(self) -> npt.NDArray[np.uint8]: ...

class SoundPattern:
    @staticmethod
    def from_file(path: _Path, name: str | None = None) -> SoundPattern: ...
    @staticmethod
    def from_samples(samples: _Floats, rate: int, name: str = "pattern") -> SoundPattern: ...
    @property
    def name(self) -> str: ...
    @property
    def file(self) -> str | None: ...
    @property
    def seconds(self) -> float: ...
    @property
    def background_score(self) -> float: ...

class Occurrence:
    def __init__(
        self,
        *,
        pattern: int,
        name: str,
        start: int,
        end: int,
        value: int,
        block: int,
        rate: int = 6144,
    ) -> None: ...
    @property
    def pattern(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def start(self) -> int: ...
    @property
    def end(self) -> int: ...
    @property
    def value(self) -> int: ...
    @property
    def block(self) -> int: ...
    @property
    def rate(self) -> int: ...
    @property
    def start_seconds(self) -> float: ...
    @property
    def end_seconds(self) -> float: ...
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

class BlockScores:
    @property
    def first_block(self) -> int: ...
    @property
    def pattern_count(self) -> int: ...
    @property
    def samples(self) -> int: ...
    def __len__(self) -> int: ...
    @property
    def values(self) -> npt.NDArray[np.uint16]: ...
    @property
    def starts(self) -> npt.NDArray[np.int64]: ...

class Detector:
    def __init__(
        self, patterns: _Patterns, threshold: _Thresholds = None, *, rate: int | None = None
    ) -> None: ...
    @overload
    def feed(
        self, samples: _Samples | _Floats, *, block_values: Literal[False] = False
    ) -> list[Occurrence]: ...
    @overload
    def feed(
        self, samples: _Samples | _Floats, *, block_values: Literal[True]
    ) -> tuple[list[Occurrence], npt.NDArray[np.uint16]]: ...
    def finish(self) -> list[Occurrence]: ...
    @property
    def blocks_done(self) -> int: ...
    @property
    def samples_fed(self) -> int: ...

@overload
def scan(
    recording: _Path | _Samples | _Floats,
    patterns: _Patterns,
    threshold: _Thresholds = None,
    threads: int | None = None,
    *,
    block_values: Literal[False] = False,
    rate: int | None = None,
) -> list[Occurrence]: ...
@overload
def scan(
    recording: _Path | _Samples | _Floats,
    patterns: _Patterns,
    threshold: _Thresholds = None,
    threads: int | None = None,
    *,
    block_values: Literal[True],
    rate: int | None = None,
) -> tuple[list[Occurrence], npt.NDArray[np.uint16]]: ...
def score_blocks(
    recording: _Path | _Samples,
    patterns: _Patterns,
    first_block: int = 0,
    threads: int | None = None,
    *,
    blocks: int | None = None,
) -> BlockScores: ...
def find_occurrences(
    scores: BlockScores | Sequence[BlockScores], patterns: _Patterns, threshold: _Thresholds = 27
) -> list[Occurrence]: ...
def load_audio(path: _Path) -> npt.NDArray[np.uint8]: ...

class SoundInfo:
    @property
    def segmentable(self) -> bool: ...
    @property
    def native(self) -> bool: ...
    @property
    def expected_samples(self) -> int | None: ...

def sound_info(path: _Path) -> SoundInfo: ...

# For kelvarin.archive: what the command-line tools share.
def _pattern_names(files: Sequence[str], given: Sequence[str]) -> list[str]: ...
def _pattern_thresholds(names: Sequence[str], settings: Sequence[str]) -> tuple[list[int], int]: ...
def _printable(text: str) -> str: ...
def version_text(program: str) -> str: ...
def _seconds_text(sample: int) -> str: ...
def _write_file_safely(path: _Path, data: bytes, replace: bool) -> None: ...
