"""One run of kelvarin-archive: patterns and recordings checked, the journal opened,
the segments scanned on the cluster, the occurrences found and journaled recording
by recording, the results written."""

from __future__ import annotations

import collections
import concurrent.futures
import hashlib
import importlib.util
import logging
import os
import time
import uuid
from dataclasses import dataclass, field

import kelvarin
from kelvarin._kelvarin import _pattern_names, _pattern_thresholds, _printable
from kelvarin.archive.inputs import InputError, Recording, list_recordings
from kelvarin.archive.journal import Journal, JournalError, file_identity, journal_path
from kelvarin.archive.progress import Progress, clock
from kelvarin.archive.results import format_of, write_results
from kelvarin.archive.tasks import (
    BLOCKS_PER_HOUR,
    RecordingResult,
    Segment,
    TaskPlan,
    header_blocks,
    scan_recording,
    scan_segment,
    segment_blocks_of,
)

EXIT_FOUND, EXIT_NOT_FOUND, EXIT_TROUBLE, EXIT_INTERRUPTED = 0, 1, 2, 130
CONNECT_TIMEOUT = "20s"
# Long enough that a task's start (a block and a second of lead-in per 48 s segment,
# and the task's own overhead) costs little, short enough that a few long recordings
# still spread over a cluster of cores.
DEFAULT_SEGMENT_HOURS = 1.0


class RunError(Exception):
    """Trouble before or after the scan; the message is for the user."""


@dataclass
class Settings:
    patterns: list[str]
    recordings: list[str]
    output: str
    names: list[str] = field(default_factory=list)
    thresholds: list[str] = field(default_factory=list)
    manifests: list[str] = field(default_factory=list)
    output_format: str | None = None
    resume: bool = False
    force: bool = False
    scheduler: str | None = None
    scheduler_file: str | None = None
    workers: int | None = None
    segment_hours: float = DEFAULT_SEGMENT_HOURS
    quiet: bool = False
    method: str = "slope"
    no_progress: bool = False


@dataclass
class Detection:
    patterns: list  # kelvarin.Pattern, or kelvarin.SoundPattern for the spectrum method
    thresholds: list[int]
    default_threshold: int
    method: str = "slope"

    @property
    def whole_recordings(self) -> bool:
        """Each recording one task (the spectrum method: see tasks.py)."""
        return self.method == "spectrum"

    def header(self) -> dict:
        """What a journal must have been made with to be resumed."""
        header = {
            "version": kelvarin.__version__,
            "patterns": [
                {
                    "name": p.name,
                    "samples_sha256": hashlib.sha256(self._sound_of(p).tobytes()).hexdigest(),
                    "threshold": t,
                }
                for p, t in zip(self.patterns, self.thresholds)
            ],
        }
        if self.method != "slope":  # a journal of the slope method's stays as it was
            header["method"] = self.method
        return header

    def _sound_of(self, pattern):
        return pattern.waveform if self.method == "spectrum" else pattern.samples

    def metadata(self, recordings: int) -> dict:
        # The spectrum method's positions are each recording's own samples.
        slope = self.method == "slope"
        return {
            "report": "occurrences",
            "recordings": recordings,
            "sample_rate": kelvarin.SAMPLE_RATE if slope else None,
            "block_samples": kelvarin.BLOCK_SAMPLES if slope else None,
            "block_seconds": 3,
            "threshold": self.default_threshold,
            "patterns": [
                {"pattern": i + 1, "name": p.name, "file": _printable(p.file), "threshold": t}
                for i, (p, t) in enumerate(zip(self.patterns, self.thresholds))
            ],
            "method": self.method,
        }


def load_detection(settings: Settings) -> Detection:
    if len(settings.patterns) > kelvarin.MAX_PATTERNS:
        raise RunError(f"at most {kelvarin.MAX_PATTERNS} patterns, {len(settings.patterns)} given")
    spectrum = settings.method == "spectrum"
    fallback = kelvarin.SPECTRUM_DEFAULT_THRESHOLD if spectrum else kelvarin.DEFAULT_THRESHOLD
    try:
        names = _pattern_names(settings.patterns, settings.names)
        thresholds, default = _pattern_thresholds(names, settings.thresholds, fallback)
        patterns = [
            kelvarin.Pattern.from_file(f, name=n, method=settings.method)
            for f, n in zip(settings.patterns, names)
        ]
    except (ValueError, OSError) as error:
        raise RunError(str(error)) from None
    return Detection(patterns, thresholds, default, settings.method)


def earlier_journal(settings: Settings, detection: Detection) -> Journal | None:
    """The journal of the run to resume, or None for a new run, once it is sure that one
    can be started: nothing of an earlier run is in the way, and the output's directory
    takes files. The new journal is made only once the cluster is there."""
    path = journal_path(settings.output)
    if os.path.lexists(path) and not settings.force:
        if not settings.resume:
            raise RunError(
                f"'{_printable(path)}' holds an earlier run: --resume finishes it (the "
                "recordings done are skipped), --force starts over"
            )
        return Journal.resume(path, detection.header())
    if os.path.isdir(settings.output):
        raise RunError(f"'{_printable(settings.output)}' is a directory; name a file to write")
    if os.path.lexists(settings.output) and not settings.force and not os.path.lexists(path):
        raise RunError(
            f"'{_printable(settings.output)}' exists; --force moves it aside and starts over"
        )
    directory = os.path.dirname(os.path.abspath(settings.output))
    if not os.path.isdir(directory):
        raise RunError(
            f"cannot write '{_printable(settings.output)}': its directory does not exist"
        )
    if not os.access(directory, os.W_OK | os.X_OK):
        raise RunError(
            f"cannot write '{_printable(settings.output)}': its directory is not writable"
        )
    return None


def new_journal(settings: Settings, detection: Detection) -> Journal:
    return Journal.create(journal_path(settings.output), detection.header())


def set_aside(settings: Settings, progress: Progress) -> None:
    """An earlier run's results moved out of the way before this run scans anything, so
    that a run stopped before it writes its own never leaves a result in place that
    looks finished: the output to OUTPUT.old and, with --force, its journal to
    OUTPUT.old.journal, replacing an earlier pair (a resumed run keeps its journal).
    What is left under the .old names is a pair or an output alone; the pair can still
    be finished with --resume -o OUTPUT.old."""
    output, journal = settings.output, journal_path(settings.output)
    aside = output + ".old"
    journal_aside = journal_path(aside)
    move_journal = settings.force and os.path.lexists(journal)
    if not os.path.lexists(output) and not move_journal:
        return
    moved = []
    try:
        if os.path.lexists(output):
            os.replace(output, aside)
            moved.append(f"'{_printable(output)}' to '{_printable(aside)}'")
        elif os.path.lexists(aside):
            os.unlink(aside)  # not the partner of the journal moved
        if move_journal:
            os.replace(journal, journal_aside)
            moved.append(f"'{_printable(journal)}' to '{_printable(journal_aside)}'")
        elif os.path.lexists(journal_aside):
            os.unlink(journal_aside)  # not the partner of the output moved
    except OSError as error:
        raise RunError(
            f"cannot move the earlier results aside ('{_printable(error.filename)}'): "
            f"{error.strerror}"
        ) from None
    progress.note("moved the earlier run's " + " and ".join(moved))


# For the local cluster's worker: glibc's allocator keeps stretches of up to 4 MB in
# its heap. score_blocks reads each 48-second segment into a fresh 313 KB buffer,
# which would be mapped afresh and fault its pages in, some 5,800 faults an hour of
# sound, and the threads of one process fault under one lock: 20 % slower than as many
# processes. With the buffers kept, the threads are as fast, in a tenth of the memory.
WORKER_MALLOC_TUNABLES = "glibc.malloc.mmap_threshold=4194304:glibc.malloc.trim_threshold=16777216"


def start_forkserver() -> None:
    """The process that the local cluster's worker will fork from, started at once: it
    imports Dask and kelvarin while this process does the same and reads the inputs."""
    import multiprocessing
    import multiprocessing.forkserver

    multiprocessing.get_context("forkserver").set_forkserver_preload(
        ["distributed", "kelvarin.archive.tasks"]
    )
    tunables = os.environ.get("GLIBC_TUNABLES")
    os.environ["GLIBC_TUNABLES"] = ":".join(filter(None, [tunables, WORKER_MALLOC_TUNABLES]))
    try:
        multiprocessing.forkserver.ensure_running()
    finally:
        if tunables is None:
            del os.environ["GLIBC_TUNABLES"]
        else:
            os.environ["GLIBC_TUNABLES"] = tunables


# Threads of one local worker process at most. Each task's own Python (Dask's
# bookkeeping, its arguments and result) holds the GIL, which many more threads would
# wait for in turn; 15 threads of one process scan as fast as 15 processes.
THREADS_PER_PROCESS = 16


def _local_cluster_size(settings: Settings) -> int:
    return settings.workers or os.cpu_count() or 1


def connect(settings: Settings):
    """A client of the cluster the settings name, or of a local cluster of a few worker
    processes of threads, started in the background (tasks wait for them, not this
    process)."""
    import dask
    from dask.distributed import Client, LocalCluster

    try:
        if settings.scheduler:
            return Client(settings.scheduler, timeout=CONNECT_TIMEOUT), None
        if settings.scheduler_file:
            return Client(scheduler_file=settings.scheduler_file, timeout=CONNECT_TIMEOUT), None
    except (OSError, ValueError) as error:
        where = settings.scheduler or f"the scheduler file '{settings.scheduler_file}'"
        raise RunError(f"cannot reach the scheduler at {where}: {error}") from None
    # For this process as a whole: the workers start after this returns.
    dask.config.set(
        {
            # The worker forked from the process start_forkserver started, which has
            # imported Dask meanwhile, instead of importing it all again.
            "distributed.worker.multiprocessing-method": "forkserver",
            # The statistical profiler samples every worker's stack a hundred times a
            # second: time taken from the scan, for a dashboard plot.
            "distributed.worker.profile.enabled": False,
        }
    )
    # A thread for each task at once, in as few worker processes as THREADS_PER_PROCESS
    # allows: the engine runs without the GIL, and one process takes a tenth of the
    # memory of as many as there are threads, each with Dask in it.
    threads = _local_cluster_size(settings)
    processes = -(-threads // THREADS_PER_PROCESS)
    cluster = LocalCluster(
        n_workers=0,
        threads_per_worker=-(-threads // processes),
        processes=True,
        silence_logs=logging.ERROR,
    )
    client = Client(cluster)  # before the workers: a client waits for the workers asked for
    cluster.scale(processes)
    return client, cluster


def show_dashboard(client, progress: Progress) -> None:
    if "dashboard" not in client.scheduler_info().get("services", {}):
        return
    link = client.dashboard_link
    # Without bokeh the dashboard's plots are missing, its pages of tables are not.
    if not client.run_on_scheduler(lambda: importlib.util.find_spec("bokeh") is not None):
        link = link.rsplit("/status", 1)[0] + "/info/main/workers.html"
        progress.message(f"dashboard at {link} (without plots: the scheduler lacks bokeh)")
        return
    progress.message(f"dashboard at {link}")


@dataclass
class RecordingScan:
    recording: Recording
    identity: dict
    announced: int  # the blocks its header announces (0: it does not say)
    sample_rate: int  # its own, for the starts as its samples
    parts: dict = field(default_factory=dict)  # first block -> BlockScores
    planned: int = 0  # its tasks submitted so far
    all_planned: bool = False  # its last task is among them
    scanned: int = 0  # blocks of its tasks finished
    failed: bool = False


def _failure_text(recording: Recording, error: BaseException) -> str:
    name = _printable(recording.name)
    if isinstance(error, (OSError, ValueError)):  # kelvarin.AudioFileError among them
        return f"'{name}': {_printable(str(error))}"
    if type(error).__name__ == "KilledWorker":
        return f"'{name}': the workers scanning it died each time; --resume tries again"
    if isinstance(error, ImportError):
        return (
            f"'{name}': a worker cannot import kelvarin ({error}); install it on every "
            "worker machine, or put it on the workers' PYTHONPATH"
        )
    return f"'{name}': {type(error).__name__}: {_printable(str(error))}"


# Patterns of up to this many samples in all go with every task; more are a task of
# their own, which the segments depend on.
INLINE_PATTERN_SAMPLES = 3 * kelvarin.BLOCK_SAMPLES


def _patterns_task(patterns):
    """The patterns as a task of their own: they travel to each worker once (and are
    made again from the graph should every worker holding them die), not through the
    scheduler with every task. For a few patterns that costs more than it saves: each
    worker would wait for a transfer before its first task."""
    return patterns


# The headers read at once: on a network file system each costs a round trip or two.
HEADER_READERS = 16


def _header_of(recording: Recording) -> tuple[dict | None, kelvarin.SoundInfo | OSError]:
    """What tells whether the file changes, and its header (or why it cannot be read)."""
    try:
        return file_identity(recording.path), kelvarin.sound_info(recording.path)
    except OSError as error:  # kelvarin.AudioFileError among them
        return None, error


class ClusterScan:
    """The pending recordings' segments on the cluster, a bounded number at a time, and
    each recording journaled as soon as all its segments are in."""

    # While no result is in: how long to wait before looking again (and redrawing
    # the progress line).
    POLL_SECONDS = 0.01
    # How often the cluster's thread count (which sizes the tasks) is asked again.
    THREADS_SECONDS = 1.0

    def __init__(self, client, detection, journal, progress, segment_blocks, threads=None):
        self.client = client
        self.detection = detection
        self.journal = journal
        self.progress = progress
        self.plan = TaskPlan(segment_blocks)
        self.token = uuid.uuid4().hex[:12]
        self.scans: dict[int, RecordingScan] = {}
        self.submitted: dict[str, tuple[int, Segment]] = {}
        self.finished: dict[str, dict] = {}  # journal entries made in this run, by path
        self._threads = threads  # the local cluster's, before its workers are all up
        self._threads_asked = -self.THREADS_SECONDS
        self._cluster_threads = 0
        self.patterns = detection.patterns  # or the future of the task that holds them
        self._shared_patterns = None

    def threads(self) -> int:
        now = time.monotonic()
        if now - self._threads_asked >= self.THREADS_SECONDS:
            self._threads_asked = now
            self._cluster_threads = sum(self.client.nthreads().values())
        return max(self._cluster_threads, self._threads or 0, 1)

    def run(self, pending: list[tuple[int, Recording]]) -> None:
        from dask.distributed import as_completed

        with concurrent.futures.ThreadPoolExecutor(HEADER_READERS) as readers:
            headers = readers.map(_header_of, [recording for _, recording in pending])
            for (index, recording), (identity, info) in zip(pending, headers):
                if isinstance(info, OSError):  # kelvarin.AudioFileError among them
                    self._fail_message(recording, info)
                    continue
                self._plan(index, recording, identity, info)
        if not self.plan:
            return
        if self.threads() == 1 and not self._cluster_threads and not self._threads:
            self.progress.message("the scheduler has no workers yet; waiting for them")
        patterns = self.detection.patterns
        # A spectrum pattern travels as its file's name (and is read where it lands).
        if not self.detection.whole_recordings and (
            sum(len(p.samples) for p in patterns) > INLINE_PATTERN_SAMPLES
        ):
            self.patterns = self._shared_patterns = self.client.submit(
                _patterns_task, patterns, key=f"kelvarin-patterns-{self.token}"
            )
        running = as_completed(with_results=True, raise_errors=False)
        self._submit(running)
        while not running.is_empty():
            if not running.has_ready():
                self.progress.update()
                time.sleep(self.POLL_SECONDS)
                continue
            for future, result in running.next_batch(block=False):
                index, segment = self.submitted.pop(future.key)
                if future.status == "finished":
                    self._take(index, segment, result)
                else:  # the task's own failure, or its workers'
                    self._fail(index, future.exception() if future.status == "error" else result)
                future.release()
            self._submit(running)
            self.progress.update()
        if self._shared_patterns is not None:
            self._shared_patterns.release()

    def _plan(self, index: int, recording: Recording, identity: dict, info) -> None:
        self.plan.add(index, recording.path, info)
        announced = header_blocks(info) or 0
        self.scans[index] = RecordingScan(recording, identity, announced, info.sample_rate)
        self.progress.total_hours += announced / BLOCKS_PER_HOUR

    def _submit(self, running) -> None:
        # Enough in flight that no worker waits for the next task while this process
        # takes a result in, few enough that the tasks are cut late (see TaskPlan).
        limit = max(32, 3 * self.threads())
        while self.plan and running.count() < limit:
            index, segment, last = self.plan.next(self.threads())
            scan = self.scans[index]
            scan.planned += 1
            scan.all_planned = last
            key = f"kelvarin-segment-{self.token}-{index}-{segment.first_block}"
            if self.detection.whole_recordings:
                future = self.client.submit(
                    scan_recording, segment.path, self.patterns, self.detection.thresholds, key=key
                )
            else:
                future = self.client.submit(scan_segment, segment, self.patterns, key=key)
            self.submitted[key] = (index, segment)
            running.add(future)

    def _take(self, index: int, segment: Segment, result) -> None:
        scan = self.scans.get(index)
        if scan is None or scan.failed:
            return
        if result.version != kelvarin.__version__:
            self._fail(
                index,
                RuntimeError(
                    f"a worker has kelvarin {result.version}, this is {kelvarin.__version__}"
                ),
            )
            return
        scan.parts[segment.first_block] = result
        blocks = result.blocks if isinstance(result, RecordingResult) else len(result.scores)
        scan.scanned += blocks
        self.progress.hours += blocks / BLOCKS_PER_HOUR
        if scan.all_planned and len(scan.parts) == scan.planned:
            self._finish(index, scan)

    def _finish(self, index: int, scan: RecordingScan) -> None:
        results = [scan.parts[first] for first in sorted(scan.parts)]
        entry = {
            "path": scan.recording.path,
            "file": scan.recording.name,
            **scan.identity,
            "blocks": scan.scanned,
            "sample_rate": scan.sample_rate,
        }
        if self.detection.whole_recordings:
            # Positions at the recording's own rate, and each sound's end.
            (whole,) = results
            entry["samples"] = whole.blocks * 3 * whole.rate
            entry["occurrences"] = [
                [pattern, start, value, block, end]
                for pattern, start, end, value, block in whole.occurrences
            ]
            occurrences = whole.occurrences
        else:
            occurrences = kelvarin.find_occurrences(
                [r.scores for r in results], self.detection.patterns, self.detection.thresholds
            )
            entry["samples"] = sum(r.scores.samples for r in results)
            entry["occurrences"] = [[o.pattern, o.start, o.value, o.block] for o in occurrences]
        self.journal.add(entry)
        self.finished[entry["path"]] = entry
        del self.scans[index]
        self.progress.done += 1
        # What the header did not announce was not counted yet.
        self.progress.total_hours += max(0, scan.scanned - scan.announced) / BLOCKS_PER_HOUR
        self.progress.occurrences += len(occurrences)

    def _fail(self, index: int, error: BaseException) -> None:
        scan = self.scans.get(index)
        if scan is None or scan.failed:
            return
        scan.failed = True
        scan.parts.clear()
        self.plan.drop(index)
        self.progress.total_hours -= max(0, scan.announced - scan.scanned) / BLOCKS_PER_HOUR
        self._fail_message(scan.recording, error)

    def _fail_message(self, recording: Recording, error: BaseException) -> None:
        self.progress.failed += 1
        self.progress.message(_failure_text(recording, error))


def run(settings: Settings) -> int:
    if not settings.scheduler and not settings.scheduler_file:
        start_forkserver()
    try:
        detection = load_detection(settings)
        recordings = list_recordings(settings.recordings, settings.manifests)
        output_format = format_of(settings.output, settings.output_format)
        journal = earlier_journal(settings, detection)
    except (InputError, JournalError) as error:
        raise RunError(str(error)) from None
    try:
        done = {}
        pending = []
        for index, recording in enumerate(recordings):
            entry = journal.finished(recording.path) if journal else None
            if entry is None:
                pending.append((index, recording))
            else:
                done[recording.path] = entry
        progress = Progress(
            len(recordings), len(done), settings.quiet, show_progress=not settings.no_progress
        )
        if pending:
            set_aside(settings, progress)
            segment_blocks = (
                None if detection.whole_recordings else segment_blocks_of(settings.segment_hours)
            )
            client, cluster = connect(settings)
            try:
                if journal is None:
                    journal = new_journal(settings, detection)
                if not settings.quiet:
                    show_dashboard(client, progress)
                cluster_scan = ClusterScan(
                    client,
                    detection,
                    journal,
                    progress,
                    segment_blocks,
                    _local_cluster_size(settings) if cluster is not None else None,
                )
                cluster_scan.run(pending)
            except JournalError as error:
                raise RunError(str(error)) from None
            except KeyboardInterrupt:
                if journal is not None:
                    progress.message(
                        f"interrupted after {progress.done} of {len(recordings)} recordings; "
                        f"what is done is kept in '{_printable(journal.path)}': run again "
                        "with --resume to finish"
                    )
                return EXIT_INTERRUPTED
            finally:
                client.close()
                if cluster is not None:
                    cluster.close()
            done.update(cluster_scan.finished)
        rows = []
        for recording in recordings:
            entry = done.get(recording.path)
            if entry is not None:
                for pattern, start, value, block, *end in entry["occurrences"]:
                    occurrence = {
                        "pattern": pattern,
                        "start": start,
                        "value": value,
                        "block": block,
                    }
                    if end:  # the spectrum method's, at the recording's own rate
                        occurrence["rate"] = entry["sample_rate"]
                        occurrence["end"] = end[0]
                    rows.append((recording.name, entry["sample_rate"], occurrence))
        try:
            write_results(settings.output, output_format, rows, detection.metadata(len(recordings)))
        except ValueError as error:
            raise RunError(str(error)) from None
    finally:
        if journal is not None:
            journal.close()
    progress.end(
        f"{progress.done} of {len(recordings)} recordings"
        + (f" ({progress.done_before} done before)" if progress.done_before else "")
        + f"; {progress.hours:.1f} h of sound scanned in {clock(progress.elapsed())}"
        + (f" ({progress.speed():,.0f} x real time)" if progress.hours else "")
        + f"; {len(rows)} occurrences in '{_printable(settings.output)}'"
    )
    if progress.failed:
        progress.message(
            f"{progress.failed} recordings could not be scanned; --resume tries them again"
        )
        return EXIT_TROUBLE
    return EXIT_FOUND if rows else EXIT_NOT_FOUND
