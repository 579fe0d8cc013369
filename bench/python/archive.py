#!/usr/bin/python3
"""Benchmark: kelvarin-archive on a local cluster against kelvarin-scan on one core.

Builds an archive of recordings in the card's format (noise with a pattern planted
in each), then, in the same round, times kelvarin-scan --threads 1 on one of them
(the per-core speed), as many kelvarin-scan --threads 1 at once as there are workers,
each taking the next recording (the best the cores do on the machine as loaded now),
and kelvarin-archive on all of them (a local cluster of worker processes that it
starts itself, and a cluster already running). Speeds are hours of sound per hour of
wall time (x real time), the cluster's also as a share of its workers at
kelvarin-scan's per-core speed and of the parallel kelvarin-scans. Figures are
medians of the rounds; on a machine shared with other work the first share falls with
the load, the second much less.

    bench/python/archive.py --build build [--hours 200] [--file-hours 2] [--workers 15]
"""

import argparse
import concurrent.futures
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np

RATE = 6144
BLOCK = 18432


def write_card_wav(path, samples):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(1)
        out.setframerate(RATE)
        out.writeframes(samples.tobytes())


def build_archive(directory, hours, file_hours, pattern):
    random = np.random.default_rng(7)
    files = []
    for i in range(int(round(hours / file_hours))):
        samples = random.integers(0, 256, int(file_hours * 3600 * RATE), dtype=np.uint8)
        at = int(random.integers(0, len(samples) - BLOCK))
        samples[at : at + BLOCK] = pattern
        path = os.path.join(directory, f"recording-{i:04d}.wav")
        write_card_wav(path, samples)
        files.append(path)
    return files


def timed(command, **kwargs):
    start = time.perf_counter()
    run = subprocess.run(command, capture_output=True, text=True, **kwargs)
    elapsed = time.perf_counter() - start
    if run.returncode not in (0, 1):
        sys.exit(f"{command[0]} failed: {run.stderr}")
    return elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the build directory")
    parser.add_argument("--hours", type=float, default=200)
    parser.add_argument("--file-hours", type=float, default=2)
    parser.add_argument("--workers", type=int, default=15)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--keep", metavar="DIR", help="build the archive in DIR and keep it")
    options = parser.parse_args()
    scan = os.path.join(options.build, "tools", "scan", "kelvarin-scan")
    archive_tool = os.path.join(options.build, "python", "kelvarin-archive")
    directory = options.keep or tempfile.mkdtemp(prefix="kelvarin-archive-bench-")
    os.makedirs(directory, exist_ok=True)
    try:
        pattern = np.random.default_rng(3).integers(0, 256, BLOCK, dtype=np.uint8)
        pattern_file = os.path.join(directory, "pattern.wav")
        write_card_wav(pattern_file, pattern)
        recordings = os.path.join(directory, "recordings")
        if not os.path.isdir(recordings):
            os.makedirs(recordings)
            build_archive(recordings, options.hours, options.file_hours, pattern)
        files = sorted(os.listdir(recordings))
        hours = len(files) * options.file_hours
        output = os.path.join(directory, "found.csv")
        archive = [
            sys.executable,
            archive_tool,
            "-q",
            "-p",
            pattern_file,
            "-o",
            output,
            "--force",
            recordings,
        ]

        sys.path.insert(0, os.path.join(options.build, "python"))
        from dask.distributed import LocalCluster
        import logging

        cluster = LocalCluster(
            n_workers=options.workers,
            threads_per_worker=1,
            processes=True,
            silence_logs=logging.CRITICAL,
            dashboard_address=":0",
        )
        environment = dict(os.environ, PYTHONPATH=os.path.join(options.build, "python"))

        def scan_one(name):
            return timed(
                [
                    scan,
                    "--threads",
                    "1",
                    "--format",
                    "csv",
                    pattern_file,
                    os.path.join(recordings, name),
                ]
            )

        def scan_all_at_once():
            start = time.perf_counter()
            with concurrent.futures.ThreadPoolExecutor(options.workers) as pool:
                list(pool.map(scan_one, files))
            return time.perf_counter() - start

        per_core, parallel, local, running = [], [], [], []
        for _ in range(options.rounds):
            per_core.append(options.file_hours * 3600 / scan_one(files[0]))
            parallel.append(hours * 3600 / scan_all_at_once())
            local.append(hours * 3600 / timed(archive + ["--workers", str(options.workers)]))
            running.append(
                hours
                * 3600
                / timed(archive + ["--scheduler", cluster.scheduler_address], env=environment)
            )
        cluster.close()
        core = statistics.median(per_core)
        at_once = statistics.median(parallel)
        print(
            f"{len(files)} recordings of {options.file_hours:g} h ({hours:g} h), one pattern, "
            f"{options.workers} worker processes, {os.cpu_count()} cores, load average "
            f"{os.getloadavg()[0]:.1f}, medians of {options.rounds} rounds"
        )
        print(f"kelvarin-scan --threads 1: {core:,.0f} x real time")
        print(f"{options.workers} kelvarin-scan --threads 1 at once: {at_once:,.0f} x real time")
        for what, speeds in (
            ("local cluster started by kelvarin-archive", local),
            ("cluster already running", running),
        ):
            speed = statistics.median(speeds)
            print(
                f"kelvarin-archive, {what}: {speed:,.0f} x real time, "
                f"{speed / options.workers / core:.0%} of {options.workers} x kelvarin-scan "
                f"per core (goal 80 %), {speed / at_once:.0%} of the parallel kelvarin-scans"
            )
    finally:
        if not options.keep:
            shutil.rmtree(directory)


if __name__ == "__main__":
    main()
