"""One run of kelvarin-archive: patterns and recordings checked, the journal opened,
the segments scanned on the cluster, the occurrences found and journaled recording
by recording, the results written."""

from __future__ import annotations

import collections
import hashlib
import importlib.util
import logging
import os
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
    Segment,
    later_segments,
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


@dataclass
class Detection:
    patterns: list[kelvarin.Pattern]
    thresholds: list[int]
    default_threshold: int

    def header(self) -> dict:
        """What a journal must have been made with to be resumed."""
        return {
            "version": kelvarin.__version__,
            "patterns": [
                {
                    "name": p.name,
                    "samples_sha256": hashlib.sha256(p.samples.tobytes()).hexdigest(),
                    "threshold": t,
                }
                for p, t in zip(self.patterns, self.thresholds)
            ],
        }

    def metadata(self, recordings: int) -> dict:
        return {
            "report": "occurrences",
            "recordings": recordings,
            "sample_rate": kelvarin.SAMPLE_RATE,
            "block_samples": kelvarin.BLOCK_SAMPLES,
            "block_seconds": 3,
            "threshold": self.default_threshold,
            "patterns": [
                {"pattern": i + 1, "name": p.name, "file": _printable(p.file), "threshold": t}
                for i, (p, t) in enumerate(zip(self.patterns, self.thresholds))
            ],
        }


def load_detection(settings: Settings) -> Detection:
    if len(settings.patterns) > kelvarin.MAX_PATTERNS:
        raise RunError(f"at most {kelvarin.MAX_PATTERNS} patterns, {len(settings.patterns)} given")
    try:
        names = _pattern_names(settings.patterns, settings.names)
        thresholds, default = _pattern_thresholds(names, settings.thresholds)
        patterns = [kelvarin.Pattern.from_file(f, name=n) for f, n in zip(settings.patterns, names)]
    except (ValueError, OSError) as error:
        raise RunError(str(error)) from None
    return Detection(patterns, thresholds, default)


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
    if os.path.lexists(settings.output) and not settings.force and not os.path.lexists(path):
        raise RunError(f"'{_printable(settings.output)}' exists; --force replaces it")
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
    path = journal_path(settings.output)
    if settings.force and os.path.lexists(path):
        os.unlink(path)
    return Journal.create(path, detection.header())


def connect(settings: Settings):
    """A client of the cluster the settings name, or of a local cluster of processes."""
    from dask.distributed import Client, LocalCluster

    try:
        if settings.scheduler:
            return Client(settings.scheduler, timeout=CONNECT_TIMEOUT), None
        if settings.scheduler_file:
            return Client(scheduler_file=settings.scheduler_file, timeout=CONNECT_TIMEOUT), None
    except (OSError, ValueError) as error:
        where = settings.scheduler or f"the scheduler file '{settings.scheduler_file}'"
        raise RunError(f"cannot reach the scheduler at {where}: {error}") from None
    cluster = LocalCluster(
        n_workers=settings.workers or os.cpu_count() or 1,
        threads_per_worker=1,
        processes=True,
        silence_logs=logging.ERROR,
    )
    return Client(cluster), cluster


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
    expected: int | None = None  # segments, once the first one told the length
    parts: dict = field(default_factory=dict)  # first block -> BlockScores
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


class ClusterScan:
    """The pending recordings' segments on the cluster, a bounded number at a time, and
    each recording journaled as soon as all its segments are in."""

    def __init__(self, client, detection, journal, progress, segment_blocks):
        self.client = client
        self.detection = detection
        self.journal = journal
        self.progress = progress
        self.segment_blocks = segment_blocks
        self.token = uuid.uuid4().hex[:12]
        self.queue = collections.deque()
        self.scans: dict[int, RecordingScan] = {}
        self.submitted: dict[str, tuple[int, Segment]] = {}
        self.finished: dict[str, dict] = {}  # journal entries made in this run, by path

    def run(self, pending: list[tuple[int, Recording]]) -> None:
        from dask.distributed import as_completed

        for index, recording in pending:
            try:
                identity = file_identity(recording.path)
            except OSError as error:
                self._fail_message(recording, error)
                continue
            self.scans[index] = RecordingScan(recording, identity)
            self.queue.append((index, Segment(recording.path, 0, self.segment_blocks)))
        threads = sum(self.client.nthreads().values())
        if threads == 0 and self.queue:
            self.progress.message("the scheduler has no workers yet; waiting for them")
        limit = max(64, 4 * threads)
        running = as_completed()
        self._submit(running, limit)
        for future in running:
            index, segment = self.submitted.pop(future.key)
            try:
                result = future.result()
            except Exception as error:  # the task's own failure, or its workers'
                self._fail(index, error)
            else:
                self._take(index, segment, result)
            future.release()
            self._submit(running, limit)
            self.progress.update()

    def _submit(self, running, limit: int) -> None:
        while self.queue and running.count() < limit:
            index, segment = self.queue.popleft()
            if self.scans[index].failed:
                continue
            key = f"kelvarin-segment-{self.token}-{index}-{segment.first_block}"
            future = self.client.submit(scan_segment, segment, self.detection.patterns, key=key)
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
        if scan.expected is None:
            later = later_segments(scan.recording.path, result, self.segment_blocks)
            scan.expected = 1 + len(later)
            # At the front, so that recordings finish one after another and are journaled.
            self.queue.extendleft((index, s) for s in reversed(later))
        scan.parts[segment.first_block] = result
        if len(scan.parts) == scan.expected:
            self._finish(index, scan)

    def _finish(self, index: int, scan: RecordingScan) -> None:
        results = [scan.parts[first] for first in sorted(scan.parts)]
        occurrences = kelvarin.find_occurrences(
            [r.scores for r in results], self.detection.patterns, self.detection.thresholds
        )
        blocks = sum(len(r.scores) for r in results)
        entry = {
            "path": scan.recording.path,
            "file": scan.recording.name,
            **scan.identity,
            "blocks": blocks,
            "samples": sum(r.scores.samples for r in results),
            "sample_rate": results[0].sample_rate,
            "occurrences": [[o.pattern, o.start, o.value, o.block] for o in occurrences],
        }
        self.journal.add(entry)
        self.finished[entry["path"]] = entry
        del self.scans[index]
        self.progress.done += 1
        self.progress.hours += blocks / BLOCKS_PER_HOUR
        self.progress.occurrences += len(occurrences)

    def _fail(self, index: int, error: BaseException) -> None:
        scan = self.scans.get(index)
        if scan is None or scan.failed:
            return
        scan.failed = True
        self._fail_message(scan.recording, error)

    def _fail_message(self, recording: Recording, error: BaseException) -> None:
        self.progress.failed += 1
        self.progress.message(_failure_text(recording, error))


def run(settings: Settings) -> int:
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
        progress = Progress(len(recordings), len(done), settings.quiet)
        if pending:
            segment_blocks = segment_blocks_of(settings.segment_hours)
            client, cluster = connect(settings)
            try:
                if journal is None:
                    journal = new_journal(settings, detection)
                if not settings.quiet:
                    show_dashboard(client, progress)
                cluster_scan = ClusterScan(client, detection, journal, progress, segment_blocks)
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
                for pattern, start, value, block in entry["occurrences"]:
                    occurrence = {
                        "pattern": pattern,
                        "start": start,
                        "value": value,
                        "block": block,
                    }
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
