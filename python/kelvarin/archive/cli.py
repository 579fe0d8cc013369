"""The command line of kelvarin-archive."""

from __future__ import annotations

import argparse
import os
import sys
import traceback

from kelvarin._kelvarin import (
    DEFAULT_THRESHOLD,
    MAX_THRESHOLD,
    SPECTRUM_DEFAULT_THRESHOLD,
    _printable,
    version_text,
)
from kelvarin.archive.results import FORMATS
from kelvarin.archive.run import DEFAULT_SEGMENT_HOURS, EXIT_TROUBLE, RunError, Settings, run

DESCRIPTION = """\
Finds the same patterns in many recordings on a Dask cluster: every 3-second block
of each recording is compared with each pattern at every offset, and each sound
found is reported once, with its recording, the time it starts and its value: the
rows kelvarin-scan gives for each recording on its own.

Recordings are files, directories (searched for sound files), globs (quoted, so
that they reach this program) or manifests listing them. A manifest names one file,
directory or glob a line, relative to the manifest's directory, each taken as it
stands but for the line ending (spaces and a leading # are part of the name); lines
that are empty or blank are skipped, and so are comments: a line that is # alone
or # followed by a space or tab. ./NAME names any file, as ./# x.wav does. A
manifest holding NUL bytes (find -print0) lists names ended by NULs, exactly.

Each hour of a recording (--segment-hours) is at most one task on the cluster,
which reads only that stretch of the file and the block before it, so that a few
long recordings use the whole cluster and no task holds a whole recording; near the
end of the run the tasks are shorter, so that the workers finish together. The
results are those of one scan of each whole recording. Files that cannot seek to
the sample (Ogg, MP3 ...) are one task each. Progress is shown in hours of sound
done, with the time left. The results go to one file, CSV or JSON lines, written
whole at the end. Every recording finished is recorded at once in a journal beside
it (OUTPUT.journal), so a run that was stopped can be finished with --resume, which
skips the recordings done; a task whose worker dies runs again elsewhere, and
nothing is lost or counted twice. A run that scans moves an output already there
aside to OUTPUT.old first (with --force also its journal, to OUTPUT.old.journal),
so that a run stopped early never leaves an earlier result in place.

With --method spectrum (the second detection method, as kelvarin-scan --method
spectrum gives it: patterns of any sound of 0.1 to 10 s, positions at each
recording's own rate, default threshold 55) each recording is one task, whatever
--segment-hours says: that method's detector keeps what it has heard (each band's
background level over the last seconds, the resampler's state, the sounds under way
at a cut), so a stretch scanned apart would not give the results of one scan of the
recording. Many recordings still share the cluster; one long one is one core's work.

Without --scheduler a local cluster runs on this machine: a thread for each core
(--workers), up to 16 in each worker process. With
a scheduler, every worker must reach the recordings and the patterns under the same
absolute paths as this machine, and have the same kelvarin installed.

Exit status: 0 something was found, 1 nothing was found, 2 trouble (also when some
recordings could not be scanned: the others are in the results)."""

EPILOG = """\
examples:
  kelvarin-archive -p bell.wav -o bells.csv /archive/2023
  kelvarin-archive -p bell.wav -p alarm.wav --threshold alarm=35 -o found.jsonl '/archive/**/*.flac'
  kelvarin-archive -p bell.wav --manifest todo.txt --scheduler tcp://head:8786 -o bells.csv
  kelvarin-archive -p bell.wav --scheduler tcp://head:8786 -o bells.csv --resume /archive"""


def parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(
        prog="kelvarin-archive",
        description=DESCRIPTION,
        epilog=EPILOG,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    p.add_argument(
        "recordings",
        nargs="*",
        metavar="RECORDING",
        help="a sound file, a directory of them, or a glob",
    )
    p.add_argument(
        "-p",
        "--pattern",
        action="append",
        required=True,
        metavar="FILE",
        dest="patterns",
        help="a pattern: the program's pattern file or any sound file (its first "
        "3 s; with --method spectrum the whole sound); give it once for each pattern",
    )
    p.add_argument(
        "--name",
        action="append",
        default=[],
        metavar="NAME",
        dest="names",
        help="a name for the next pattern, in order: printable UTF-8 text (default: the "
        "file's stem, with \\xNN for control characters and bytes that are not UTF-8)",
    )
    p.add_argument(
        "--threshold",
        action="append",
        default=[],
        metavar="N|NAME=N",
        dest="thresholds",
        help=f"values at or above it count (0-{MAX_THRESHOLD}, default {DEFAULT_THRESHOLD}; "
        f"{SPECTRUM_DEFAULT_THRESHOLD} with --method spectrum); NAME=N sets it for one pattern",
    )
    p.add_argument(
        "--method",
        choices=["slope", "spectrum"],
        default="slope",
        help="how sounds are compared: slope, the program's slope bits of 3-second "
        "blocks at 6144 Hz (the default); spectrum, band spectra then waveforms at "
        "16 kHz, for short, high, quiet or slightly faster sounds (one task per "
        "recording; see above)",
    )
    p.add_argument(
        "--manifest",
        action="append",
        default=[],
        metavar="FILE",
        dest="manifests",
        help="a file listing recordings, one a line, each name as it stands (a line "
        "that is # or starts with '# ' is a comment; ./NAME names any file; see above); "
        "- is standard input",
    )
    p.add_argument(
        "-o",
        "--output",
        required=True,
        metavar="FILE",
        help="the results file; its journal is FILE.journal",
    )
    p.add_argument(
        "--format",
        choices=FORMATS,
        dest="output_format",
        help="default: jsonl for a .jsonl or .ndjson output, else csv",
    )
    again = p.add_mutually_exclusive_group()
    again.add_argument(
        "--resume",
        action="store_true",
        help="finish the run that the journal holds, skipping the recordings "
        "done (and scan recordings added since)",
    )
    again.add_argument(
        "--force",
        action="store_true",
        help="start over: move the output and its journal aside (to OUTPUT.old and "
        "OUTPUT.old.journal) and scan every recording",
    )
    where = p.add_mutually_exclusive_group()
    where.add_argument(
        "--scheduler",
        metavar="ADDRESS",
        help="the Dask scheduler of a running cluster, e.g. tcp://head:8786",
    )
    where.add_argument(
        "--scheduler-file",
        metavar="FILE",
        help="the file a Dask scheduler wrote its address to (--scheduler-file "
        "of dask scheduler)",
    )
    where.add_argument(
        "--workers",
        type=int,
        metavar="N",
        help="tasks the local cluster runs at once, each on a thread of a worker process "
        "(up to 16 a process; default: one per core)",
    )
    p.add_argument(
        "--segment-hours",
        type=float,
        default=DEFAULT_SEGMENT_HOURS,
        metavar="H",
        help="scan recordings in tasks of at most H hours each (shorter near the end "
        "of the run), in whole 48-second segments (default: "
        f"{DEFAULT_SEGMENT_HOURS:g}; 0: one task per recording, as always with "
        "--method spectrum)",
    )
    p.add_argument(
        "-q", "--quiet", action="store_true", help="no progress and no summary, only trouble"
    )
    p.add_argument(
        "--no-progress",
        action="store_true",
        help="no progress line on standard error; the summary as usual",
    )
    p.add_argument(
        "--version",
        action="version",
        version=version_text("kelvarin-archive"),
        help="print the version and exit",
    )
    return p


def main(argv: list[str] | None = None) -> int:
    """The command with these arguments (None: the process's own), its exit status.
    As the process's own command it ends the process itself once all is done."""
    status = _run_command(argv)
    if argv is None:
        # Everything is written, synced and closed by now: ending here spares every
        # run the interpreter's teardown of Dask's thousands of objects (0.1 s).
        for stream in (sys.stdout, sys.stderr):
            try:
                stream.flush()
            except OSError:
                status = status or EXIT_TROUBLE
        os._exit(status)
    return status


def _run_command(argv: list[str] | None) -> int:
    arguments = parser().parse_args(argv)
    if not arguments.recordings and not arguments.manifests:
        parser().error("give recordings to scan, or a --manifest")
    if arguments.workers is not None and arguments.workers < 1:
        parser().error("--workers must be at least 1")
    if arguments.segment_hours < 0:
        parser().error("--segment-hours must not be negative")
    settings = Settings(**vars(arguments))
    try:
        return run(settings)
    except RunError as error:
        print(f"kelvarin-archive: {_printable(str(error))}", file=sys.stderr)
        return EXIT_TROUBLE
    except KeyboardInterrupt:
        print("kelvarin-archive: interrupted", file=sys.stderr)
        return 130
    except Exception:  # a fault of this program: its trace, and trouble, not "not found"
        traceback.print_exc()
        return EXIT_TROUBLE
