"""What the Python tests share: recordings they build, and kelvarin-scan of the build
tree as the reference."""

import csv
import os
import subprocess
import wave

import numpy as np
import pytest

import kelvarin

N = kelvarin.BLOCK_SAMPLES


def pytest_configure(config):
    # Debian's distributed with its tornado, in the tests' own client.
    config.addinivalue_line(
        "filterwarnings", "ignore:make_current is deprecated:DeprecationWarning"
    )


def build_dir() -> str:
    path = os.environ.get("KELVARIN_BUILD_DIR")
    if not path:
        pytest.fail("KELVARIN_BUILD_DIR is not set (run the tests through ctest)")
    return path


def noise(count: int, seed: int) -> np.ndarray:
    return np.random.default_rng(seed).integers(0, 256, count, dtype=np.uint8)


def write_card_wav(path, samples: np.ndarray) -> None:
    """6144 Hz unsigned 8-bit mono WAV, the card's format."""
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(1)
        out.setframerate(kelvarin.SAMPLE_RATE)
        out.writeframes(np.asarray(samples, dtype=np.uint8).tobytes())


def planted(length: int, seed: int, sounds) -> np.ndarray:
    """Noise with each (pattern samples, start) copied in."""
    recording = noise(length, seed)
    for sound, start in sounds:
        recording[start : start + N] = sound
    return recording


def scan_csv_rows(patterns, recording, *options, columns=None) -> list[list[str]]:
    """kelvarin-scan's CSV rows for the files, without the header: every column, or
    those named in `columns`."""
    scan = os.path.join(build_dir(), "tools", "scan", "kelvarin-scan")
    run = subprocess.run(
        [scan, "--format", "csv", *options, *map(str, patterns), str(recording)],
        capture_output=True,
        text=True,
    )
    assert run.returncode in (0, 1), run.stderr
    header, *rows = csv.reader(run.stdout.splitlines())
    chosen = [header.index(c) for c in columns] if columns else range(len(header))
    return [[row[i] for i in chosen] for row in rows]


# What the module's occurrence records hold of kelvarin-scan's columns.
RECORD_COLUMNS = ["pattern", "name", "start_seconds", "end_seconds", "value", "block"]


def csv_rows(occurrences) -> list[list[str]]:
    """Occurrence records as kelvarin-scan's CSV rows (RECORD_COLUMNS)."""
    from kelvarin._kelvarin import _seconds_text

    return [
        [
            str(o.pattern),
            o.name,
            _seconds_text(o.start, o.rate),
            _seconds_text(o.end, o.rate),
            str(o.value),
            str(o.block),
        ]
        for o in occurrences
    ]
