"""kelvarin-archive end to end: a Dask scheduler and two workers started with Dask's own
commands on loopback ports, recordings built here, the results compared with
kelvarin-scan on each recording; a worker killed in the middle of a task; runs resumed."""

import csv
import json
import os
import shutil
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import kelvarin
from kelvarin._kelvarin import _occurrence_columns
from conftest import N, build_dir, noise, planted, scan_csv_rows, write_card_wav

HERE = os.path.dirname(os.path.abspath(__file__))
START_SECONDS = 60


def dask_command(role: str) -> list[str]:
    """Dask's own command for the role, for this interpreter: `dask scheduler` or, from
    older releases, `dask-scheduler`."""
    bin_dir = os.path.dirname(sys.executable)
    for command, argv in (("dask", ["dask", role]), (f"dask-{role}", [f"dask-{role}"])):
        path = os.path.join(bin_dir, command)
        if os.access(path, os.X_OK):
            return [path, *argv[1:]]
        found = shutil.which(command)
        if found:
            return [found, *argv[1:]]
    pytest.skip(f"neither 'dask {role}' nor 'dask-{role}' is installed (python3-distributed)")


class Cluster:
    """A scheduler and two workers (each under its nanny) of its own, on 127.0.0.1."""

    def __init__(self, directory):
        self.directory = directory
        self.kill_dir = directory / "kill"
        self.kill_dir.mkdir()
        self.processes = []
        environment = dict(os.environ, KELVARIN_TEST_KILL_DIR=str(self.kill_dir))
        scheduler_file = directory / "scheduler.json"
        self._start(
            dask_command("scheduler")
            + [
                "--host",
                "127.0.0.1",
                "--port",
                "0",
                "--no-dashboard",
                "--no-show",
                "--scheduler-file",
                str(scheduler_file),
            ],
            environment,
        )
        deadline = time.monotonic() + START_SECONDS
        while not scheduler_file.exists() or not scheduler_file.read_text().strip():
            self._check_running(deadline)
            time.sleep(0.1)
        self.address = json.loads(scheduler_file.read_text())["address"]
        for name in ("a", "b"):
            self._start(
                dask_command("worker")
                + [
                    self.address,
                    "--nworkers",
                    "1",
                    "--nthreads",
                    "1",
                    "--no-dashboard",
                    "--host",
                    "127.0.0.1",
                    "--name",
                    name,
                    "--local-directory",
                    str(directory / f"worker-{name}"),
                    "--preload",
                    os.path.join(HERE, "dask_worker_killer.py"),
                ],
                environment,
            )
        self.wait_for_workers(2, deadline)

    def _start(self, argv, environment):
        log = open(self.directory / f"process-{len(self.processes)}.log", "wb")
        # A session of its own, so that teardown ends the nanny and its worker together.
        self.processes.append(
            subprocess.Popen(argv, env=environment, stdout=log, stderr=log, start_new_session=True)
        )

    def _check_running(self, deadline):
        for process in self.processes:
            if process.poll() is not None:
                pytest.fail(f"{process.args[:2]} ended: {self.logs()}")
        if time.monotonic() > deadline:
            pytest.fail(f"the cluster did not start: {self.logs()}")

    def wait_for_workers(self, count, deadline=None):
        from dask.distributed import Client

        deadline = deadline or time.monotonic() + START_SECONDS
        with Client(self.address, timeout="20s") as client:
            while len(client.scheduler_info()["workers"]) < count:
                self._check_running(deadline)
                time.sleep(0.1)

    def logs(self) -> str:
        return "\n".join(
            p.read_text(errors="replace") for p in self.directory.glob("process-*.log")
        )

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
        for process in reversed(self.processes):
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    running = Cluster(tmp_path_factory.mktemp("cluster"))
    yield running
    running.stop()


SOUNDS = {"bell": noise(N, 31), "horn": noise(N, 32)}


@pytest.fixture(scope="module")
def archive(tmp_path_factory):
    """Patterns, and a directory of recordings (one in a subdirectory, one a note that
    is no sound file and is not taken) of 40 s to 3 min with sounds at block edges and
    across the edges of 16-block segments (at 16, 32 and 48 blocks)."""
    root = tmp_path_factory.mktemp("archive")
    for name, sound in SOUNDS.items():
        write_card_wav(root / f"{name}.wav", sound)
    recordings = root / "recordings"
    (recordings / "day2").mkdir(parents=True)
    bell, horn = SOUNDS["bell"], SOUNDS["horn"]
    layouts = {
        "a.wav": (40, [(bell, 3 * N)]),
        "b.wav": (60, [(horn, 5 * N - 1), (bell, 12 * N + 4000)]),
        "c.wav": (90, []),
        "day2/d.wav": (180, [(bell, 2 * N + 1), (horn, 16 * N - 5000), (bell, 47 * N + 9216)]),
        "e.wav": (45, [(horn, 0), (bell, 8 * N)]),
    }
    for seed, (name, (seconds, sounds)) in enumerate(layouts.items()):
        write_card_wav(recordings / name, planted(seconds * 6144 + seed * 777, 100 + seed, sounds))
    (recordings / "notes.txt").write_text("not a recording")
    return root


def patterns_of(root):
    return [root / "bell.wav", root / "horn.wav"]


def expected_rows(root, files, *options, patterns=None):
    """kelvarin-scan's rows for each recording, the file's name first."""
    rows = []
    for name, path in files:
        found = scan_csv_rows(patterns or patterns_of(root), path, *options)
        rows += [[name, *row] for row in found]
    return rows


def recordings_of(root):
    directory = root / "recordings"
    return [
        (str(directory / n), directory / n)
        for n in ("a.wav", "b.wav", "c.wav", "day2/d.wav", "e.wav")
    ]


def archive_run(root, *arguments, cluster=None, cwd=None, patterns=None):
    command = [sys.executable, os.path.join(build_dir(), "python", "kelvarin-archive")]
    for pattern in patterns or patterns_of(root):
        command += ["-p", str(pattern)]
    if cluster is not None:
        command += ["--scheduler", cluster.address]
    return subprocess.run(
        command + [str(a) for a in arguments], capture_output=True, text=True, cwd=cwd, timeout=120
    )


def csv_like(records):
    """JSON-lines occurrence records as the CSV's rows."""
    return [
        [
            r["file"],
            str(r["pattern"]),
            r["name"],
            f'{r["start_seconds"]:.3f}',
            f'{r["end_seconds"]:.3f}',
            str(r["value"]),
            str(r["block"]),
            str(r["start_sample"]),
        ]
        for r in records
    ]


def csv_body(path):
    with open(path, newline="") as file:
        rows = list(csv.reader(file))
    assert rows[0] == _occurrence_columns(True)
    return rows[1:]


def journal_entries(path):
    with open(str(path) + ".journal") as file:
        return [json.loads(line) for line in file][1:]


def _header(segmentable, blocks):
    from types import SimpleNamespace

    return SimpleNamespace(
        segmentable=segmentable, expected_samples=None if blocks is None else blocks * N
    )


@pytest.mark.parametrize(
    "recordings, max_blocks, threads, tasks",
    [
        # Files that cannot be cut (no seeking, no length) first; a header that says
        # too little still gets a task that reads to the end; nothing smaller than a
        # task is left behind.
        (
            [(True, 60), (False, 100), (True, None), (True, 3)],
            16,
            2,
            [(1, 0, None), (2, 0, None), (0, 0, 16), (0, 16, 16), (0, 32, None), (3, 0, None)],
        ),
        ([(True, 60), (True, 30)], None, 4, [(0, 0, None), (1, 0, None)]),  # --segment-hours 0
        # Toward the end every task is at most what is left over the threads, in whole
        # segments, and no smaller than MIN_TASK_BLOCKS.
        (
            [(True, 3000)],
            1200,
            2,
            [(0, 0, 1200), (0, 1200, 912), (0, 2112, 448), (0, 2560, 224), (0, 2784, None)],
        ),
    ],
)
def test_recordings_are_cut_into_tasks_that_shrink_toward_the_end(
    recordings, max_blocks, threads, tasks
):
    from kelvarin.archive.tasks import MIN_TASK_BLOCKS, TaskPlan, segment_blocks_of

    assert MIN_TASK_BLOCKS == 128
    plan = TaskPlan(max_blocks)
    for index, (segmentable, blocks) in enumerate(recordings):
        plan.add(index, f"r{index}.wav", _header(segmentable, blocks))
    got = []
    while plan:
        index, segment, last = plan.next(threads)
        assert segment.path == f"r{index}.wav" and last == (segment.blocks is None)
        got.append((index, segment.first_block, segment.blocks))
    assert got == tasks and plan.left == 0
    assert [segment_blocks_of(h) for h in (0, 1, 0.001, 17 / 1200)] == [None, 1200, 16, 16]


def test_a_failed_recording_gets_no_more_tasks():
    from kelvarin.archive.tasks import TaskPlan

    plan = TaskPlan(16)
    for index in range(2):
        plan.add(index, f"r{index}.wav", _header(True, 64))
    assert plan.next(1)[0] == 0
    plan.drop(0)
    assert plan.left == 64
    indices = []
    while plan:
        indices.append(plan.next(1)[0])
    assert indices == [1, 1, 1, 1] and plan.left == 0


@pytest.mark.parametrize(
    "manifest, names",
    [
        (
            b"# notes\n#\n#\tmore\n#take 1.wav\n  lead.wav\ntrail.wav \n\n \t\n./# x.wav\nlast",
            ["#take 1.wav", "  lead.wav", "trail.wav ", "./# x.wav", "last"],
        ),
        (b"a.wav\r\nb c.wav\r\n", ["a.wav", "b c.wav"]),  # only the line ending goes
        (b"form\x0cfeed.wav\n\xff.wav\n", ["form\x0cfeed.wav", "\udcff.wav"]),
        (b"line\nfeed.wav\0# x.wav\0 \0", ["line\nfeed.wav", "# x.wav", " "]),  # find -print0
    ],
)
def test_a_manifest_can_name_every_file(manifest, names):
    from kelvarin.archive.inputs import manifest_names

    assert manifest_names(manifest) == names


def test_progress_counts_hours_of_finished_tasks_with_the_time_left(monkeypatch):
    import io

    from kelvarin.archive import progress

    now = [100.0]
    monkeypatch.setattr(progress.time, "monotonic", lambda: now[0])
    shown = progress.Progress(total=6, done_before=1, quiet=False, stream=io.StringIO())
    shown.total_hours = 10.0
    assert shown.line().endswith("0:00:00") and "0.0 of 10.0 h" in shown.line()
    now[0] += 12
    shown.hours = 2.5  # tasks of recordings not yet finished count
    assert shown.line() == (
        "kelvarin-archive: 2.5 of 10.0 h of sound (1 of 6 recordings, 1 done before), "
        "750 x real time, 0 occurrences, 0:00:12, 0:00:36 left"
    )


@pytest.mark.parametrize("output_format", ["csv", "jsonl"])
def test_results_are_valid_utf8_whatever_the_names(tmp_path, output_format):
    """File names that are not UTF-8 (kept as surrogate escapes) and control characters
    come out as \\xNN, so that every line is valid UTF-8 and parses."""
    from kelvarin.archive.results import write_results

    odd = os.fsdecode(b"night\x1b[2J\x9b\xff.wav")
    meta = {"report": "occurrences", "patterns": [{"pattern": 1, "name": "bell"}]}
    occurrence = {"pattern": 1, "start": 6144, "value": 40, "block": 1}
    output = tmp_path / f"found.{output_format}"
    write_results(str(output), output_format, [(odd, 44100, occurrence)], meta)
    text = output.read_bytes().decode("utf-8")  # raises for anything but UTF-8
    assert not any(c < " " and c != "\n" for c in text)
    if output_format == "csv":
        rows = list(csv.reader(text.splitlines()))
        assert rows[0] == _occurrence_columns(True)
        assert rows[1] == [
            "night\\x1b[2J\\x9b\\xff.wav",
            "1",
            "bell",
            "1.000",
            "4.000",
            "40",
            "1",
            "44100",
        ]
    else:
        record = json.loads(text.splitlines()[1])
        assert record["file"] == "night\\x1b[2J\\x9b\\xff.wav"
        assert (record["start_seconds"], record["start_sample"]) == (1.0, 44100)


def test_a_directory_on_the_cluster_equals_kelvarin_scan_per_file(cluster, archive, tmp_path):
    output = tmp_path / "found.csv"
    run = archive_run(archive, archive / "recordings", "-o", output, cluster=cluster)
    assert run.returncode == 0, run.stderr
    expected = expected_rows(archive, recordings_of(archive))
    assert len(expected) == 8
    assert csv_body(output) == expected
    assert "5 of 5 recordings" in run.stderr and "8 occurrences" in run.stderr

    # JSON lines, with thresholds per pattern, tasks of one 16-block segment (edges
    # across planted sounds), four patterns (more than go with every task), and the
    # recordings named by a glob and manifests: names as they stand, a # and spaces
    # included, comments only where # is followed by a space or ends the line.
    (tmp_path / "list.txt").write_text("# two of them\nrecordings/a.wav\n\nrecordings/day2/d.wav\n")
    shutil.copy(tmp_path / "list.txt", archive / "list.txt")
    odd = tmp_path / "odd"
    odd.mkdir()
    odd_names = {"#take 1.wav": "b.wav", " lead.wav": "e.wav", "# x.wav": "a.wav"}
    for name, copied in odd_names.items():
        shutil.copy(archive / "recordings" / copied, odd / name)
    (odd / "list.txt").write_bytes(b"#\n#take 1.wav\r\n# a comment\n lead.wav\n./# x.wav\n  \n")
    patterns = patterns_of(archive)
    for name, copied in (("chime", "bell"), ("siren", "horn")):
        shutil.copy(archive / f"{copied}.wav", tmp_path / f"{name}.wav")
        patterns.append(tmp_path / f"{name}.wav")
    output = tmp_path / "found.jsonl"
    run = archive_run(
        archive,
        str(archive / "recordings" / "[be].wav"),
        "--manifest",
        archive / "list.txt",
        "--manifest",
        odd / "list.txt",
        "--threshold",
        "30",
        "--threshold",
        "horn=50",
        "--segment-hours",
        16 / 1200,
        "-o",
        output,
        cluster=cluster,
        patterns=patterns,
    )
    assert run.returncode == 0, run.stderr
    records = [json.loads(line) for line in output.read_text().splitlines()]
    assert records[0]["metadata"]["patterns"][1] == {
        "pattern": 2,
        "name": "horn",
        "file": str(archive / "horn.wav"),
        "threshold": 50,
    }
    directory = archive / "recordings"
    files = [
        (str(directory / "b.wav"), directory / "b.wav"),
        (str(directory / "e.wav"), directory / "e.wav"),
        (str(archive / "recordings/a.wav"), directory / "a.wav"),
        (str(archive / "recordings/day2/d.wav"), directory / "day2/d.wav"),
        (str(odd / "#take 1.wav"), odd / "#take 1.wav"),
        (str(odd / " lead.wav"), odd / " lead.wav"),
        (os.path.join(odd, "./# x.wav"), odd / "# x.wav"),
    ]
    thresholds = ("--threshold", "30", "--threshold", "horn=50")
    expected = expected_rows(archive, files, *thresholds, patterns=patterns)
    assert {row[2] for row in expected} == {"bell", "horn", "chime", "siren"}
    got = csv_like(records[1:])
    assert got == expected


def test_the_spectrum_method_scans_whole_recordings_as_kelvarin_scan_does(
    cluster, archive, tmp_path
):
    """--method spectrum: each recording one task (--segment-hours does not cut it), the
    rows kelvarin-scan --method spectrum gives, positions at each recording's own rate
    (one here at 22,050 Hz), the method in the metadata and the journal."""
    import wave

    recordings = tmp_path / "recordings"
    recordings.mkdir()
    for name in ("b.wav", "day2/d.wav"):
        shutil.copy(archive / "recordings" / name, recordings / os.path.basename(name))
    card = planted(40 * 6144, 7, [(SOUNDS["horn"], 9 * N + 123)])
    held = ((card[np.arange(40 * 22050) * 6144 // 22050].astype(np.int16) - 128) * 256).astype("<i2")
    with wave.open(str(recordings / "f.wav"), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(22050)
        out.writeframes(held.tobytes())
    output = tmp_path / "found.jsonl"
    run = archive_run(
        archive,
        recordings,
        "--method",
        "spectrum",
        "--segment-hours",
        16 / 1200,
        "-o",
        output,
        cluster=cluster,
    )
    assert run.returncode == 0, run.stderr
    records = [json.loads(line) for line in output.read_text().splitlines()]
    assert records[0]["metadata"]["method"] == "spectrum"
    assert records[0]["metadata"]["threshold"] == kelvarin.SPECTRUM_DEFAULT_THRESHOLD
    files = [(str(recordings / n), recordings / n) for n in ("b.wav", "d.wav", "f.wav")]
    expected = expected_rows(archive, files, "--method", "spectrum")
    assert [row[0] for row in expected].count(str(recordings / "f.wav")) == 1
    got = csv_like(records[1:])
    assert got == expected
    assert abs(int(got[-1][-1]) - (9 * N + 123) * 22050 / 6144) <= 4
    with open(str(output) + ".journal") as journal:
        assert json.loads(journal.readline())["method"] == "spectrum"


def test_a_worker_killed_in_the_middle_of_a_task_loses_and_doubles_nothing(
    cluster, archive, tmp_path
):
    (cluster.kill_dir / "armed").write_text("")
    output = tmp_path / "found.csv"
    try:
        run = archive_run(
            archive,
            archive / "recordings",
            "--segment-hours",
            16 / 1200,
            "-o",
            output,
            cluster=cluster,
        )
    finally:
        fired = (cluster.kill_dir / "fired").exists()
        (cluster.kill_dir / "armed").unlink(missing_ok=True)
    assert fired, "no worker was killed"
    assert run.returncode == 0, run.stderr
    assert csv_body(output) == expected_rows(archive, recordings_of(archive))
    assert sorted(e["file"] for e in journal_entries(output)) == sorted(
        n for n, _ in recordings_of(archive)
    )
    cluster.wait_for_workers(2)  # the nanny has started a new worker


def test_a_resumed_run_skips_the_recordings_done(cluster, archive, tmp_path):
    recordings = tmp_path / "recordings"
    shutil.copytree(archive / "recordings", recordings)
    output = tmp_path / "found.csv"
    assert archive_run(archive, recordings, "-o", output, cluster=cluster).returncode == 0
    complete = output.read_bytes()

    # As if the run had stopped after two recordings, half-way through writing a third.
    # The workers finish in any order, so which two were done is read from the journal.
    journal = output.with_name("found.csv.journal")
    lines = journal.read_bytes().splitlines(keepends=True)
    journal.write_bytes(b"".join(lines[:3]) + lines[3][:20])
    done_before = {json.loads(line)["file"] for line in lines[1:3]}
    output.unlink()
    again = archive_run(archive, recordings, "-o", output, cluster=cluster)
    assert again.returncode == 2 and "--resume" in again.stderr
    assert not output.exists()

    resumed = archive_run(archive, recordings, "-o", output, "--resume", cluster=cluster)
    assert resumed.returncode == 0, resumed.stderr
    assert "(2 done before)" in resumed.stderr
    entries = journal_entries(output)
    names = ("a.wav", "b.wav", "c.wav", "day2/d.wav", "e.wav")
    all_files = [str(recordings / n) for n in names]
    assert sorted(e["file"] for e in entries[2:]) == [f for f in all_files if f not in done_before]
    assert output.read_bytes() == complete

    # A recording added since, and one that changed, are scanned; the rest are not.
    write_card_wav(recordings / "f.wav", planted(30 * 6144, 7, [(SOUNDS["horn"], N + 3)]))
    write_card_wav(recordings / "a.wav", planted(40 * 6144, 8, []))
    later = archive_run(archive, recordings, "-o", output, "--resume", cluster=cluster)
    assert later.returncode == 0, later.stderr
    assert sorted(e["file"] for e in journal_entries(output)[5:]) == [
        str(recordings / "a.wav"),
        str(recordings / "f.wav"),
    ]
    files = [
        (str(recordings / n), recordings / n)
        for n in ("a.wav", "b.wav", "c.wav", "day2/d.wav", "e.wav", "f.wav")
    ]
    assert csv_body(output) == expected_rows(archive, files)


def test_force_moves_the_earlier_results_aside_before_it_scans(cluster, archive, tmp_path):
    import socket

    output = tmp_path / "found.csv"
    assert (
        archive_run(archive, archive / "recordings", "-o", output, cluster=cluster).returncode == 0
    )
    earlier = output.read_bytes(), output.with_name("found.csv.journal").read_bytes()

    # Killed while it waits for a scheduler that never answers: the earlier output is
    # out of the way, so nothing that looks finished is left in its place.
    silent = socket.create_server(("127.0.0.1", 0))
    command = [sys.executable, os.path.join(build_dir(), "python", "kelvarin-archive")]
    command += ["-p", str(archive / "bell.wav"), "-o", str(output), "--force"]
    command += ["--scheduler", "tcp://127.0.0.1:%d" % silent.getsockname()[1], str(archive)]
    old = output.with_name("found.csv.old")
    said = f"moved the earlier run's '{output}' to '{old}'"
    stderr = tmp_path / "stderr"
    with open(stderr, "wb") as errors:
        killed = subprocess.Popen(command, stderr=errors)
    try:
        deadline = time.monotonic() + START_SECONDS
        while said not in stderr.read_text():
            assert killed.poll() is None and time.monotonic() < deadline, stderr.read_text()
            time.sleep(0.005)
    finally:
        killed.kill()
        killed.wait()
        silent.close()
    assert not output.exists() and not output.with_name("found.csv.journal").exists()
    assert (old.read_bytes(), output.with_name("found.csv.old.journal").read_bytes()) == earlier

    # The pair set aside is a run of its own, which --resume still finishes.
    old.unlink()
    resumed = archive_run(archive, archive / "recordings", "-o", old, "--resume", cluster=cluster)
    assert resumed.returncode == 0 and "(5 done before)" in resumed.stderr, resumed.stderr
    assert old.read_bytes() == earlier[0]


def test_trouble_and_nothing_found_have_their_exit_statuses(cluster, archive, tmp_path):
    recordings = tmp_path / "recordings"
    shutil.copytree(archive / "recordings", recordings)
    (recordings / "broken.wav").write_bytes(b"RIFF, but nothing more")
    output = tmp_path / "found.csv"
    run = archive_run(archive, recordings, "-o", output, cluster=cluster)
    assert run.returncode == 2
    assert "broken.wav" in run.stderr and "1 recordings could not be scanned" in run.stderr
    assert len(csv_body(output)) == 8  # the others' results are there
    shutil.copy(recordings / "c.wav", recordings / "broken.wav")
    fixed = archive_run(archive, recordings, "-o", output, "--resume", cluster=cluster)
    assert fixed.returncode == 0, fixed.stderr
    # The results without the failed recording, out of the way while it ran.
    assert len(csv_body(output.with_name("found.csv.old"))) == 8
    assert [e["file"] for e in journal_entries(output)[5:]] == [str(recordings / "broken.wav")]

    nothing = archive_run(
        archive, recordings / "c.wav", "-o", tmp_path / "none.csv", cluster=cluster
    )
    assert nothing.returncode == 1, nothing.stderr
    assert csv_body(tmp_path / "none.csv") == []

    for arguments, message in [
        ((recordings, "-o", output), "exists; --force moves it aside"),
        ((tmp_path / "missing", "-o", tmp_path / "x.csv"), "does not exist"),
        ((recordings, "-o", tmp_path / "no" / "x.csv"), "its directory does not exist"),
        ((recordings, "--threshold", "bell=120", "-o", tmp_path / "x.csv"), "0 to 99"),
    ]:
        if arguments[-1] == output:
            output.with_name("found.csv.journal").unlink()
        bad = archive_run(archive, *arguments, cluster=cluster)
        assert bad.returncode == 2 and message in bad.stderr, bad.stderr
    quiet = archive / "quiet.wav"
    write_card_wav(quiet, np.full(N, 128, dtype=np.uint8))
    refused = subprocess.run(
        [
            sys.executable,
            os.path.join(build_dir(), "python", "kelvarin-archive"),
            "-p",
            quiet,
            "-o",
            tmp_path / "y.csv",
            recordings,
        ],
        capture_output=True,
        text=True,
    )
    assert refused.returncode == 2 and "only 0 of its 18432 samples rise" in refused.stderr


def test_silence_at_a_recordings_start_is_no_sound_on_the_cluster(cluster, archive, tmp_path):
    """A pattern whose sound begins 1 s in scores into the teens on digital silence's
    first block (kelvarin-scan reports nothing there): tasks of one segment each, the
    first from block 0, report nothing either, and the sound itself at 0:00 once."""
    late = np.full(N, 128, dtype=np.uint8)
    late[kelvarin.SAMPLE_RATE :] = noise(N - kelvarin.SAMPLE_RATE, 41)
    write_card_wav(tmp_path / "late.wav", late)
    silence = np.full(19 * N, 128, dtype=np.uint8)
    recordings = tmp_path / "recordings"
    recordings.mkdir()
    write_card_wav(recordings / "silence.wav", silence)
    write_card_wav(recordings / "sound.wav", np.concatenate([late, silence[N:]]))
    scores = kelvarin.score_blocks(
        recordings / "silence.wav", [kelvarin.Pattern.from_file(tmp_path / "late.wav")], 0, blocks=16
    )
    first = int(scores.values[0, 0])
    assert first >= 14 and scores.starts[0, 0] == 0
    output = tmp_path / "found.csv"
    run = archive_run(
        archive,
        "-p",
        tmp_path / "late.wav",
        "--threshold",
        f"late={first}",
        "--segment-hours",
        16 / 1200,
        recordings,
        "-o",
        output,
        cluster=cluster,
    )
    assert run.returncode == 0, run.stderr
    rows = csv_body(output)
    assert [(r[0], r[2], r[7]) for r in rows] == [(str(recordings / "sound.wav"), "late", "0")]


def test_a_local_cluster_of_processes_and_the_command_line(archive, tmp_path):
    output = tmp_path / "found.jsonl"
    run = archive_run(
        archive, archive / "recordings", "-o", output, "--workers", "2", "--segment-hours", 0
    )
    assert run.returncode == 0, run.stderr
    assert len(output.read_text().splitlines()) == 1 + 8
    tool = os.path.join(build_dir(), "python", "kelvarin-archive")
    help_run = subprocess.run([sys.executable, tool, "--help"], capture_output=True, text=True)
    assert help_run.returncode == 0 and "Exit status: 0 something was found" in help_run.stdout
    version = subprocess.run([sys.executable, tool, "--version"], capture_output=True, text=True)
    assert version.stdout.startswith(f"kelvarin-archive {kelvarin.__version__}")
    usage = subprocess.run([sys.executable, tool, "-o", "x.csv"], capture_output=True, text=True)
    assert usage.returncode == 2 and "--pattern" in usage.stderr
