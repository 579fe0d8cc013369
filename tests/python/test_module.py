"""The module kelvarin against kelvarin-scan and against itself: scan, the streaming
Detector, segments scored apart, patterns refused, samples of the wrong kind."""

import os
import pickle
import wave

import numpy as np
import pytest

import kelvarin
from conftest import RECORD_COLUMNS, N, csv_rows, noise, planted, scan_csv_rows, write_card_wav


@pytest.fixture(scope="module")
def planted_files(tmp_path_factory):
    """Three patterns (the third never planted) and a recording of 20 blocks and a bit,
    with sounds across block boundaries, one at the very start and two less than 3 s
    apart (one occurrence)."""
    directory = tmp_path_factory.mktemp("planted")
    sounds = [noise(N, seed) for seed in (1, 2, 3)]
    recording = planted(
        20 * N + 1234,
        9,
        [
            (sounds[0], 0),
            (sounds[0], 4 * N + 9000),
            (sounds[1], 7 * N - 1),
            (sounds[0], 12 * N + 5),
            (sounds[1], 15 * N + 100),
            (sounds[1], 15 * N + 100 + 12000),
        ],
    )
    patterns = []
    for i, sound in enumerate(sounds):
        write_card_wav(directory / f"p{i + 1}.wav", sound)
        patterns.append(directory / f"p{i + 1}.wav")
    write_card_wav(directory / "recording.wav", recording)
    return patterns, directory / "recording.wav", recording


THRESHOLD_CASES = [
    pytest.param([], 27, id="default"),
    pytest.param(["--threshold", "40", "--threshold", "p2=20"], [40, 20, 40], id="per-pattern"),
    pytest.param(["--threshold", "3"], 3, id="low: echoes and noise count"),
]


@pytest.mark.parametrize("options, threshold", THRESHOLD_CASES)
def test_scan_equals_kelvarin_scan_csv(planted_files, options, threshold):
    pattern_files, recording_file, recording = planted_files
    patterns = [kelvarin.Pattern.from_file(p) for p in pattern_files]
    expected = scan_csv_rows(pattern_files, recording_file, *options, columns=RECORD_COLUMNS)
    assert expected, "the recording should hold occurrences"
    for source in (recording_file, str(recording_file), recording, recording.tobytes()):
        assert csv_rows(kelvarin.scan(source, patterns, threshold, threads=3)) == expected


def test_block_values_are_kelvarin_scans_block_report(planted_files):
    pattern_files, recording_file, recording = planted_files
    patterns = [kelvarin.Pattern.from_file(p) for p in pattern_files]
    occurrences, values = kelvarin.scan(recording, patterns, block_values=True)
    assert values.shape == (20, 3) and values.dtype == np.uint16
    blocks = scan_csv_rows(pattern_files, recording_file, "--blocks")
    assert [[int(v) for v in row[2:5]] for row in blocks] == values.tolist()
    assert occurrences == kelvarin.scan(recording, patterns, threads=1)


@pytest.mark.parametrize("chunk", [1000, N, 3 * N + 17, 10**7])
def test_detector_fed_in_chunks_equals_scan(planted_files, chunk):
    _, _, recording = planted_files
    patterns = [
        kelvarin.Pattern.from_samples(recording[0:N], "first"),
        kelvarin.Pattern.from_samples(recording[7 * N - 1 : 8 * N - 1], "second"),
    ]
    detector = kelvarin.Detector(patterns, threshold=[27, 30])
    streamed, values = [], []
    for start in range(0, len(recording), chunk):
        found, block_values = detector.feed(recording[start : start + chunk], block_values=True)
        streamed += found
        values += block_values.tolist()
    streamed += detector.finish()
    whole, whole_values = kelvarin.scan(recording, patterns, [27, 30], block_values=True)
    assert sorted(streamed, key=lambda o: (o.start, o.pattern)) == whole
    assert values == whole_values.tolist()
    assert detector.blocks_done == 20 and detector.samples_fed == len(recording)
    with pytest.raises(RuntimeError, match="ended"):
        detector.feed(recording[:N])


def test_segments_scored_apart_and_pickled_join_to_the_whole_scan(planted_files):
    """Segment edges on every block and every fifth: sounds at edges come out once."""
    _, _, recording = planted_files
    patterns = [kelvarin.Pattern.from_samples(recording[0:N], "first")]
    whole = kelvarin.scan(recording, patterns, threshold=5)
    for length in (1, 5):
        segments = []
        for first in range(0, 20, length):
            begin = 0 if first == 0 else (first - 1) * N
            end = len(recording) if first + length >= 20 else (first + length) * N
            scores = kelvarin.score_blocks(recording[begin:end], patterns, first_block=first)
            segments.append(pickle.loads(pickle.dumps(scores)))  # as from another process
        assert [s.first_block for s in segments] == list(range(0, 20, length))
        assert sum(s.samples for s in segments) == len(recording)
        # The same stretch cut by `blocks` from samples that run on.
        cut = kelvarin.score_blocks(recording[4 * N :], patterns, 5, blocks=length)
        assert cut.values.tolist() == segments[5 // length].values.tolist()
        assert kelvarin.find_occurrences(segments, patterns, threshold=5) == whole
        joined = np.concatenate([s.values for s in segments])
        assert joined.tolist() == kelvarin.scan(recording, patterns, block_values=True)[1].tolist()
    doubled = [segments[0], segments[0], *segments[1:]]
    with pytest.raises(ValueError, match="once each, in order"):
        kelvarin.find_occurrences(doubled, patterns)
    with pytest.raises(ValueError, match="once each, in order"):
        kelvarin.find_occurrences([segments[0], segments[2]], patterns)


S = kelvarin.SEGMENT_BLOCKS


@pytest.fixture(scope="module")
def long_files(tmp_path_factory):
    """Recordings of three segments and a bit: in the card's format, and 44.1 kHz
    stereo, which the reader resamples on a resampler of each segment's own."""
    directory = tmp_path_factory.mktemp("long")
    length = (3 * S + 5) * N + 700
    write_card_wav(directory / "card.wav", noise(length, 21))
    with wave.open(str(directory / "cd.wav"), "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(44100)
        frames = length * 44100 // kelvarin.SAMPLE_RATE
        levels = np.random.default_rng(22).normal(0, 5000, 2 * frames)
        out.writeframes(np.clip(levels, -32000, 32000).astype("<i2").tobytes())
    return directory


@pytest.mark.parametrize("name", ["card.wav", "cd.wav"])
def test_a_file_read_in_segments_apart_gives_kelvarin_scans_results(long_files, name):
    """Sounds across a segment's edge and on one; stretches of one and two segments,
    one beyond the end; load_audio's samples are the ones the scanner compares."""
    path = long_files / name
    samples = kelvarin.load_audio(path)
    assert abs(len(samples) - ((3 * S + 5) * N + 700)) <= 1
    pattern_files = []
    for label, start in (("across", S * N - 3000), ("edge", 2 * S * N)):
        pattern_files.append(long_files / f"{name}-{label}.wav")
        write_card_wav(pattern_files[-1], samples[start : start + N])
    patterns = [kelvarin.Pattern.from_file(f) for f in pattern_files]
    expected = scan_csv_rows(pattern_files, path, columns=RECORD_COLUMNS)
    assert {row[1] for row in expected} == {f"{name}-across", f"{name}-edge"}
    assert csv_rows(kelvarin.scan(path, patterns)) == expected
    assert csv_rows(kelvarin.scan(samples, patterns)) == expected
    whole_values = kelvarin.scan(path, patterns, block_values=True)[1]

    for blocks in (S, 2 * S):
        parts = [
            pickle.loads(pickle.dumps(kelvarin.score_blocks(path, patterns, first, blocks=blocks)))
            for first in range(0, 5 * S, blocks)
        ]
        assert len(parts[-1]) == 0 and parts[-1].samples == 0  # beyond the end
        assert csv_rows(kelvarin.find_occurrences(parts, patterns)) == expected
        assert sum(p.samples for p in parts) == len(samples)
    head = kelvarin.score_blocks(path, patterns, 0, blocks=S)
    rest = kelvarin.score_blocks(path, patterns, S, threads=3)  # to the end
    assert np.concatenate([head.values, rest.values]).tolist() == whole_values.tolist()
    with pytest.raises(ValueError, match="multiples of it, not 5 and None"):
        kelvarin.score_blocks(path, patterns, 5)
    info = kelvarin.sound_info(path)
    assert info.segmentable and info.native == (name == "card.wav")
    assert abs(info.expected_samples - len(samples)) <= 1


def test_silence_at_the_start_is_no_sound_for_a_pattern_that_begins_with_silence(tmp_path):
    """A pattern whose sound begins 1 s in scores into the teens on digital silence's
    first block, its best window the recording's first 3 s: the value is the program's,
    but no occurrence is reported there, whether scanned whole, streamed or scored in
    segments (the archive's tasks; the first from block 0); the sound itself at 0:00 is."""
    late = np.full(N, 128, dtype=np.uint8)
    late[kelvarin.SAMPLE_RATE :] = noise(N - kelvarin.SAMPLE_RATE, 41)
    write_card_wav(tmp_path / "late.wav", late)
    patterns = [kelvarin.Pattern.from_file(tmp_path / "late.wav")]
    silence = np.full((S + 3) * N, 128, dtype=np.uint8)
    write_card_wav(tmp_path / "silence.wav", silence)
    write_card_wav(tmp_path / "sound.wav", np.concatenate([late, silence[N:]]))
    scores = kelvarin.score_blocks(tmp_path / "silence.wav", patterns, 0, blocks=S)
    first = int(scores.values[0, 0])
    assert first >= 14 and scores.starts[0, 0] == 0
    assert scores.values[1:].max() == 0

    for name, found in (("silence.wav", []), ("sound.wav", [(0, 0)])):
        path = tmp_path / name
        expected = scan_csv_rows([tmp_path / "late.wav"], path, "--threshold", str(first))
        assert [(int(r[6]), int(r[5])) for r in expected] == found  # start_sample, block
        whole = kelvarin.scan(path, patterns, first)
        assert [(o.start, o.block) for o in whole] == found
        assert kelvarin.scan(kelvarin.load_audio(path), patterns, first) == whole
        detector = kelvarin.Detector(patterns, threshold=first)
        streamed = []
        for start in range(0, len(silence), 5000):
            streamed += detector.feed(kelvarin.load_audio(path)[start : start + 5000])
        assert streamed + detector.finish() == whole
        parts = [
            pickle.loads(pickle.dumps(kelvarin.score_blocks(path, patterns, at, blocks=S)))
            for at in (0, S)
        ]
        assert kelvarin.find_occurrences(parts, patterns, first) == whole


def test_a_refused_pattern_raises_with_its_counts(tmp_path):
    quiet = np.full(N, 128, dtype=np.uint8)
    quiet[::7] = 129  # a few rises, far too few
    with pytest.raises(kelvarin.PatternRefused) as refused:
        kelvarin.Pattern.from_samples(quiet, "hum")
    assert refused.value.needed == kelvarin.RISES_NEEDED == 4833
    assert 0 < refused.value.rises < 4833
    assert f"only {refused.value.rises} of its 18432 samples rise" in str(refused.value)
    assert refused.value.reason == "too_quiet"
    assert "dB louder it would be accepted" in str(refused.value)
    assert isinstance(refused.value, ValueError)
    write_card_wav(tmp_path / "hum.wav", quiet)
    with pytest.raises(kelvarin.PatternRefused, match=r"pattern 'hum' \(.*hum.wav\) is refused"):
        kelvarin.Pattern.from_file(tmp_path / "hum.wav")
    # From a file, the sound before conversion is measured: a smoke alarm's 3.2 kHz
    # lies above what 6144 Hz samples carry.
    t = np.arange(4 * 48000) / 48000
    with wave.open(str(tmp_path / "alarm.wav"), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(48000)
        out.writeframes((16000 * np.sin(2 * np.pi * 3200 * t)).astype("<i2").tobytes())
    with pytest.raises(kelvarin.PatternRefused, match=r"above the 3,072 Hz") as refused:
        kelvarin.Pattern.from_file(tmp_path / "alarm.wav")
    assert refused.value.reason == "above_band"
    write_card_wav(tmp_path / "blip.wav", noise(N // 2, 1))
    with pytest.raises(kelvarin.PatternRefused, match=r"1.500 s long") as refused:
        kelvarin.Pattern.from_file(tmp_path / "blip.wav")
    assert refused.value.reason == "too_short" and refused.value.rises == 0


def test_pattern_names_are_printable_utf8(tmp_path):
    sound = noise(N, 8)
    path = os.fsencode(tmp_path) + b"/bell\x1b\xff.wav"
    write_card_wav(os.fsdecode(path), sound)
    assert kelvarin.Pattern.from_file(os.fsdecode(path)).name == "bell\\x1b\\xff"
    assert kelvarin.Pattern.from_samples(sound, "T\u00fcrklingel").name == "T\u00fcrklingel"
    for given in ("bell\x1b[2J", "line\nbreak", "c1\u009b", os.fsdecode(b"b\xff")):
        with pytest.raises(ValueError, match="printable UTF-8"):
            kelvarin.Pattern.from_samples(sound, given)
        with pytest.raises(ValueError, match="printable UTF-8"):
            kelvarin.Pattern.from_file(os.fsdecode(path), name=given)


def test_patterns_from_files_as_the_tools_read_them(tmp_path):
    sound = noise(N + 500, 4)
    write_card_wav(tmp_path / "long.wav", sound)
    pattern = kelvarin.Pattern.from_file(tmp_path / "long.wav")
    assert pattern.name == "long" and pattern.file == str(tmp_path / "long.wav")
    assert pattern.samples.tolist() == sound[:N].tolist()  # the first 3 seconds
    assert kelvarin.Pattern.from_file(tmp_path / "long.wav", name="bell").name == "bell"
    copy = pickle.loads(pickle.dumps(pattern))
    assert (copy.name, copy.file, copy.rises) == (pattern.name, pattern.file, pattern.rises)

    # Another rate and two channels: converted as the scanner converts.
    with wave.open(str(tmp_path / "cd.wav"), "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(44100)
        out.writeframes(
            np.random.default_rng(5).integers(-8000, 8000, 2 * 44100 * 40, dtype=np.int16).tobytes()
        )
    converted = kelvarin.load_audio(tmp_path / "cd.wav")
    assert converted.dtype == np.uint8 and abs(len(converted) - 40 * 6144) <= 1
    write_card_wav(tmp_path / "cd-pattern.wav", converted[5 * N : 6 * N])
    assert csv_rows(
        kelvarin.scan(tmp_path / "cd.wav", kelvarin.Pattern.from_file(tmp_path / "cd-pattern.wav"))
    ) == scan_csv_rows([tmp_path / "cd-pattern.wav"], tmp_path / "cd.wav", columns=RECORD_COLUMNS)


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda p: kelvarin.Pattern.from_samples(noise(N - 1, 1)), ValueError, "not 18431"),
        (
            lambda p: kelvarin.Pattern.from_samples(noise(N, 1).astype(np.int16)),
            TypeError,
            "unsigned 8-bit",
        ),
        (lambda p: kelvarin.scan(noise(N, 1).reshape(2, -1), p), ValueError, "one channel"),
        (lambda p: kelvarin.scan([1, 2, 3], p), TypeError, "numpy.uint8"),
        (lambda p: kelvarin.scan(noise(N, 1), "bell.wav"), TypeError, "kelvarin.Pattern"),
        (lambda p: kelvarin.scan(noise(N, 1), p, threshold=100), ValueError, "0 to 99"),
        (
            lambda p: kelvarin.scan(noise(N, 1), [p, p], threshold=[1]),
            ValueError,
            "1 thresholds were given for 2",
        ),
        (lambda p: kelvarin.scan(noise(N, 1), [], threshold=[]), ValueError, "1 to 64 patterns"),
        (lambda p: kelvarin.scan(noise(N, 1), p, threads=0), ValueError, "threads"),
        (lambda p: kelvarin.scan(noise(N, 1), p, threads=2**64), ValueError, "1 to 1024, not 184467"),
        (
            lambda p: kelvarin.scan(noise(N, 1), p, threshold=2**64),
            ValueError,
            "0 to 99, not 18446744073709551616",
        ),
        (
            lambda p: kelvarin.score_blocks(noise(N, 1), p, first_block=2**62),
            ValueError,
            r"first_block must be a whole number from 0 to \d+, not 4611686018427387904",
        ),
        (lambda p: kelvarin.score_blocks(noise(N, 1), p, first_block=-1), ValueError, "not -1"),
        (
            lambda p: kelvarin.score_blocks(noise(N, 1), p, blocks=2**62),
            ValueError,
            "blocks .* not 4611686018427387904",
        ),
        (
            lambda p: kelvarin.load_audio("/nonexistent.wav"),
            kelvarin.AudioFileError,
            "/nonexistent.wav",
        ),
        (lambda p: kelvarin.Pattern.from_file(__file__), OSError, "cannot read audio file"),
    ],
)
def test_wrong_input_raises_a_clear_error(call, error, message):
    pattern = kelvarin.Pattern.from_samples(noise(N, 2), "bell")
    with pytest.raises(error, match=message):
        call(pattern)


def test_a_file_shorter_than_its_header_warns_and_gives_what_it_holds(planted_files, tmp_path):
    """As the tools read it: as far as it goes, then said (the tools exit 2)."""
    pattern_files, recording_file, recording = planted_files
    patterns = [kelvarin.Pattern.from_file(p) for p in pattern_files]
    cut = tmp_path / "cut.wav"
    cut.write_bytes(recording_file.read_bytes()[: 44 + 10 * N])
    announced = f"ends after {10 * N} of the {len(recording)} frames its header announces"
    for read in (
        lambda: kelvarin.load_audio(cut),
        lambda: kelvarin.scan(cut, patterns),
        lambda: kelvarin.score_blocks(cut, patterns, 0),
    ):
        with pytest.warns(RuntimeWarning, match=announced):
            result = read()
    assert len(result) == 10
    with pytest.warns(RuntimeWarning):
        assert np.array_equal(kelvarin.load_audio(cut), recording[: 10 * N])
        assert csv_rows(kelvarin.scan(cut, patterns)) == csv_rows(
            kelvarin.scan(recording[: 10 * N], patterns)
        )


def test_samples_need_not_be_contiguous_or_numpy(planted_files):
    _, _, recording = planted_files
    pattern = kelvarin.Pattern.from_samples(bytearray(recording[:N].tobytes()))
    doubled = np.repeat(recording, 2)
    assert kelvarin.scan(doubled[::2], pattern) == kelvarin.scan(memoryview(recording), pattern)


def test_the_stubs_cover_the_module():
    import ast
    import pathlib

    stub = pathlib.Path(kelvarin._kelvarin.__file__).with_name("_kelvarin.pyi")
    tree = ast.parse(stub.read_text())
    stubbed = {node.name for node in tree.body if isinstance(node, (ast.ClassDef, ast.FunctionDef))}
    stubbed |= {node.target.id for node in tree.body if isinstance(node, ast.AnnAssign)}
    public = {name for name in dir(kelvarin._kelvarin) if not name.startswith("__")}
    assert public - stubbed == set()
    for name in ("scan", "Detector", "Pattern", "find_occurrences"):
        assert getattr(kelvarin, name).__doc__


def test_installed_where_debians_python_finds_it(tmp_path):
    import os
    import subprocess
    import sys

    from conftest import build_dir

    install = subprocess.run(
        ["cmake", "--install", build_dir(), "--component", "python"],
        env=dict(os.environ, DESTDIR=str(tmp_path)),
        capture_output=True,
        text=True,
    )
    assert install.returncode == 0, install.stderr
    [package] = [p.parent for p in tmp_path.rglob("kelvarin/__init__.py")]
    site = "/" + str(package.parent.relative_to(tmp_path))
    [tool] = list(tmp_path.rglob("bin/kelvarin-archive"))
    # Where it goes under the install prefix is on the interpreter's own path.
    clean = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    path = subprocess.run(
        [sys.executable, "-c", "import sys; print('\\n'.join(sys.path))"],
        env=clean,
        capture_output=True,
        text=True,
    ).stdout.split()
    assert site in path
    installed = dict(clean, PYTHONPATH=str(package.parent))
    check = subprocess.run(
        [sys.executable, "-c", "import kelvarin, kelvarin.archive.run; print(kelvarin.__file__)"],
        env=installed,
        capture_output=True,
        text=True,
        cwd=tmp_path,
    )
    assert check.returncode == 0 and check.stdout.startswith(str(package)), check.stderr
    version = subprocess.run(
        [str(tool), "--version"], env=installed, capture_output=True, text=True, cwd=tmp_path
    )
    assert version.stdout.strip() == kelvarin._kelvarin.version_text(
        "kelvarin-archive"
    ), version.stderr
    assert version.stdout.startswith(f"kelvarin-archive {kelvarin.__version__}")
    assert (package / "_kelvarin.pyi").exists() and (package / "py.typed").exists()


# The spectrum method (SoundPattern): a struck-note chime at its own rate, found in a
# recording at another rate by scan, by kelvarin-scan --method spectrum and by a
# Detector fed in chunks, all alike and at the planted samples.


def chime(rate: int) -> np.ndarray:
    t = np.arange(int(0.9 * rate)) / rate
    sound = np.zeros_like(t)
    for i, f in enumerate((659.3, 523.3, 784.0)):
        local = t - 0.2 * i
        on = local >= 0
        sound[on] += np.sin(2 * np.pi * f * local[on]) * np.exp(-local[on] / 0.12)
    return (0.4 * sound).astype(np.float32)


def write_wav(path, samples: np.ndarray, rate: int) -> None:
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes((np.clip(samples, -1, 1) * 32767).astype("<i2").tobytes())


def test_sound_patterns_are_found_at_their_samples_by_every_way(tmp_path):
    write_wav(tmp_path / "chime.wav", chime(44100), 44100)
    rate = 22050
    recording = np.random.default_rng(5).normal(0, 0.01, 12 * rate).astype(np.float32)
    starts = [rate + 11, 5 * rate + 3000, 9 * rate]
    sound = chime(rate)
    for start in starts:
        recording[start : start + len(sound)] += sound
    write_wav(tmp_path / "recording.wav", recording, rate)
    pattern = kelvarin.Pattern.from_file(tmp_path / "chime.wav", method="spectrum")
    assert isinstance(pattern, kelvarin.SoundPattern) and pattern.name == "chime"
    found = kelvarin.scan(tmp_path / "recording.wav", pattern)
    assert [abs(o.start - s) <= 1 for o, s in zip(found, starts)] == [True] * 3
    assert all(o.rate == rate and o.value >= kelvarin.SPECTRUM_DEFAULT_THRESHOLD for o in found)
    rows = scan_csv_rows(
        [tmp_path / "chime.wav"],
        tmp_path / "recording.wav",
        "--method",
        "spectrum",
        columns=[*RECORD_COLUMNS, "start_sample"],
    )
    assert rows == [[*row, str(o.start)] for row, o in zip(csv_rows(found), found)]
    written = (
        np.frombuffer(
            wave.open(str(tmp_path / "recording.wav")).readframes(12 * rate), "<i2"
        ).astype(np.float32)
        / 32768
    )
    detector = kelvarin.Detector(pickle.loads(pickle.dumps(pattern)), rate=rate)
    streamed = []
    for at in range(0, len(written), 7777):
        streamed += detector.feed(written[at : at + 7777])
    streamed += detector.finish()
    assert streamed == found


def test_a_sound_that_cannot_be_a_pattern_says_why(tmp_path):
    write_wav(tmp_path / "blip.wav", chime(16000)[:800], 16000)
    with pytest.raises(Exception, match="lasts only 0.050 s"):
        kelvarin.Pattern.from_file(tmp_path / "blip.wav", method="spectrum")
    with pytest.raises(ValueError, match="is silent"):
        kelvarin.SoundPattern.from_samples(np.zeros(16000, np.float32), 16000)
