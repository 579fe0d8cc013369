#!/usr/bin/python3
"""Benchmark: kelvarin-archive against as many one-thread kelvarin-scans side by side.

Generates an archive of recordings in the card's format (noise with a pattern planted
in each), starts a cluster with Dask's own commands (`dask scheduler`, and `dask
worker --nworkers N --nthreads 1`), then runs in every round, in a shuffled order:

- N kelvarin-scan --threads 1 side by side, each taking the next recording (the
  reference: what the cores do on the machine as loaded now);
- kelvarin-archive on the running cluster;
- kelvarin-archive with the local cluster it starts itself (--workers N).

Speeds are hours of sound per hour of wall time (x real time), the archive's timed as
the whole command (Python and Dask's start included); the ratios are the archive's
speed over the reference's in the same round. Memory, resident (RSS) and
proportional (Pss: shared pages divided among the processes sharing them, so that
the sum is what they take): N times the peaks of one scan, against the workers'
(for the running cluster also what they held idle before the first round, Dask's
own floor, and what the runs added to it; for the local cluster sampled every
20 ms). Figures are medians of the rounds; the machine's load is printed with them.

    bench/python/archive.py --build build [--hours 100] [--files 30] [--workers 15]
        [--rounds 7] [--segment-hours H] [--keep DIR]
"""

import argparse
import concurrent.futures
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import wave

import numpy as np

RATE = 6144
BLOCK = 18432
START_SECONDS = 120


def write_card_wav(path, samples):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(1)
        out.setframerate(RATE)
        out.writeframes(samples.tobytes())


def build_archive(directory, hours, files, pattern):
    generator = np.random.default_rng(7)
    samples_per_file = int(hours / files * 3600 * RATE)
    for i in range(files):
        samples = generator.integers(0, 256, samples_per_file, dtype=np.uint8)
        at = int(generator.integers(0, len(samples) - BLOCK))
        samples[at : at + BLOCK] = pattern
        write_card_wav(os.path.join(directory, f"recording-{i:04d}.wav"), samples)


def resident_kb(pid, field="VmRSS"):
    """A process's resident set (or its peak, VmHWM) in kB; 0 once it is gone."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def proportional_kb(pid):
    """A process's proportional set (Pss: its pages, each shared one divided among the
    processes that map it): what summed over processes is the memory they take."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def children(pid):
    """Its child processes, whichever of its threads started them."""
    found = []
    for task in os.listdir(f"/proc/{pid}/task") if os.path.isdir(f"/proc/{pid}/task") else []:
        try:
            with open(f"/proc/{pid}/task/{task}/children") as listing:
                found += [int(p) for p in listing.read().split()]
        except OSError:
            pass
    return found


def descendants(pid):
    found = []
    for child in children(pid):
        found += [child, *descendants(child)]
    return found


def is_resource_tracker(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            return b"resource_tracker" in cmdline.read()
    except OSError:
        return False


class PeakSampler:
    """Sampled while a process runs: its own peak resident set (VmHWM, of the program
    it runs: the rusage of a child forked from this large process counts this one's
    pages too) and proportional set every 5 ms, or with `below` the peaks of its
    descendants' resident and proportional sets summed, every 20 ms."""

    def __init__(self, pid, below):
        self.pid = pid
        self.rss_kb = 0
        self.pss_kb = 0
        self._below = below
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        pids = []
        for sample in range(1 << 62):
            if self._stop.wait(0.02 if self._below else 0.005):
                return
            if not self._below:
                self.rss_kb = max(self.rss_kb, resident_kb(self.pid, "VmHWM"))
                self.pss_kb = max(self.pss_kb, proportional_kb(self.pid))
                continue
            if sample % 10 == 0:  # new processes are few and slow to start
                pids = [p for p in descendants(self.pid) if not is_resource_tracker(p)]
            self.rss_kb = max(self.rss_kb, sum(resident_kb(p) for p in pids))
            self.pss_kb = max(self.pss_kb, sum(proportional_kb(p) for p in pids))

    def stop(self):
        self._stop.set()
        self._thread.join()


def run_timed(command, environment=None, below=False):
    """Wall seconds, and the peak resident and proportional sets (kB) of the process
    itself or, with `below`, of its descendants."""
    errors_file = tempfile.TemporaryFile()
    start = time.perf_counter()
    process = subprocess.Popen(
        command, stdout=subprocess.DEVNULL, stderr=errors_file, env=environment
    )
    sampler = PeakSampler(process.pid, below)
    # Waited for without reaping it, so that its last figures can still be read.
    os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOWAIT)
    elapsed = time.perf_counter() - start
    sampler.stop()
    process.wait()
    errors_file.seek(0)
    errors = errors_file.read().decode(errors="replace")
    errors_file.close()
    if process.returncode not in (0, 1):
        sys.exit(f"{command[0]} failed ({process.returncode}): {errors}")
    return elapsed, sampler.rss_kb, sampler.pss_kb


class DaskCluster:
    """`dask scheduler` and `dask worker --nworkers N --nthreads 1` on loopback."""

    def __init__(self, workers, directory, environment):
        dask = shutil.which("dask", path=os.path.dirname(sys.executable)) or "dask"
        scheduler_file = os.path.join(directory, "scheduler.json")
        self.processes = []
        self.log = open(os.path.join(directory, "cluster.log"), "wb")
        self._start(
            [dask, "scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard"]
            + ["--no-show", "--scheduler-file", scheduler_file],
            environment,
        )
        deadline = time.monotonic() + START_SECONDS
        while not os.path.exists(scheduler_file) or not open(scheduler_file).read().strip():
            self._check(deadline)
            time.sleep(0.1)
        with open(scheduler_file) as file:
            self.address = json.load(file)["address"]
        self.worker_command = self._start(
            [dask, "worker", self.address, "--nworkers", str(workers), "--nthreads", "1"]
            + ["--no-dashboard", "--host", "127.0.0.1"]
            + ["--local-directory", os.path.join(directory, "workers")],
            environment,
        )
        from dask.distributed import Client

        with Client(self.address, timeout="30s") as client:
            while len(client.scheduler_info()["workers"]) < workers:
                self._check(deadline)
                time.sleep(0.1)

    def _start(self, argv, environment):
        process = subprocess.Popen(
            argv, env=environment, stdout=self.log, stderr=self.log, start_new_session=True
        )
        self.processes.append(process)
        return process

    def _check(self, deadline):
        if any(p.poll() is not None for p in self.processes) or time.monotonic() > deadline:
            self.stop()
            sys.exit("the Dask cluster did not start; see cluster.log (--keep DIR keeps it)")

    def worker_pids(self):
        """The worker processes (the nannies run inside `dask worker` itself)."""
        return [p for p in children(self.worker_command.pid) if not is_resource_tracker(p)]

    def memory_kb(self):
        """The workers' peak resident sets and their proportional sets now, summed."""
        pids = self.worker_pids()
        return sum(resident_kb(p, "VmHWM") for p in pids), sum(proportional_kb(p) for p in pids)

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                os.killpg(process.pid, 15)
        for process in reversed(self.processes):
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, 9)
                process.wait()


def median(values):
    return statistics.median(values)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the build directory")
    parser.add_argument("--hours", type=float, default=100, help="hours of sound in all")
    parser.add_argument("--files", type=int, default=30, help="recordings they are cut into")
    parser.add_argument("--workers", type=int, default=15)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--segment-hours", type=float, help="passed to kelvarin-archive")
    parser.add_argument("--keep", metavar="DIR", help="build the archive in DIR and keep it")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    scan = os.path.join(build, "tools", "scan", "kelvarin-scan")
    archive_tool = os.path.join(build, "python", "kelvarin-archive")
    directory = options.keep or tempfile.mkdtemp(prefix="kelvarin-archive-bench-")
    os.makedirs(directory, exist_ok=True)
    environment = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))
    sys.path.insert(0, os.path.join(build, "python"))
    cluster = None
    try:
        pattern = np.random.default_rng(3).integers(0, 256, BLOCK, dtype=np.uint8)
        pattern_file = os.path.join(directory, "pattern.wav")
        write_card_wav(pattern_file, pattern)
        shape = f"{options.hours:g}h-{options.files}"
        recordings = os.path.join(directory, f"recordings-{shape}")
        if not os.path.isdir(recordings):
            os.makedirs(recordings + ".part", exist_ok=True)
            build_archive(recordings + ".part", options.hours, options.files, pattern)
            os.rename(recordings + ".part", recordings)
        files = sorted(os.path.join(recordings, f) for f in os.listdir(recordings))
        output = os.path.join(directory, "found.csv")
        archive = [sys.executable, archive_tool, "-q", "-p", pattern_file, "-o", output]
        archive += ["--force", recordings]
        if options.segment_hours is not None:
            archive += ["--segment-hours", str(options.segment_hours)]

        cluster = DaskCluster(options.workers, directory, environment)
        idle = cluster.memory_kb()

        def scan_one(path):
            return run_timed([scan, "--threads", "1", "--format", "csv", pattern_file, path])

        def side_by_side():
            start = time.perf_counter()
            with concurrent.futures.ThreadPoolExecutor(options.workers) as pool:
                scans = list(pool.map(scan_one, files))
            # N run at once, each as large as the largest.
            rss, pss = (options.workers * max(s[i] for s in scans) for i in (1, 2))
            return time.perf_counter() - start, rss, pss

        def on_running():
            wall, _, _ = run_timed(archive + ["--scheduler", cluster.address], environment)
            return (wall, *cluster.memory_kb())

        def on_local():
            return run_timed(archive + ["--workers", str(options.workers)], environment, True)

        runs = {"scans": side_by_side, "running": on_running, "local": on_local}
        results = {name: [] for name in runs}
        load_before = os.getloadavg()
        for _ in range(options.rounds):
            order = list(runs)
            random.shuffle(order)
            for name in order:
                results[name].append(runs[name]())
        load_after = os.getloadavg()

        def medians(name):
            return [median([r[i] for r in results[name]]) for i in range(3)]

        def megabytes(kb):
            return f"{kb / 1024:,.0f} MB"

        hours = options.hours
        scans_wall = [r[0] for r in results["scans"]]
        wall, scans_rss, scans_pss = medians("scans")
        model = next(
            (
                line.split(":", 1)[1].strip()
                for line in open("/proc/cpuinfo")
                if "model name" in line
            ),
            "?",
        )
        print(
            f"{options.files} recordings, {hours:g} h in all, one pattern; {options.workers} "
            f"workers; {model}, {os.cpu_count()} cores; load average {load_before[0]:.1f} "
            f"before, {load_after[0]:.1f} after; segments of "
            f"{'the default' if options.segment_hours is None else options.segment_hours} h; "
            f"medians of {options.rounds} rounds"
        )
        print(
            f"{options.workers} kelvarin-scan --threads 1 side by side: "
            f"{hours * 3600 / wall:,.0f} x real time, {wall:.2f} s; memory "
            f"{megabytes(scans_rss)} resident, {megabytes(scans_pss)} proportional "
            f"({options.workers} x the peaks of one)"
        )
        for name, what, memory in (
            ("running", "cluster already running", "peak resident, proportional after"),
            ("local", "local cluster it starts", "peak resident, peak proportional"),
        ):
            walls = [r[0] for r in results[name]]
            ratios = [s / w for s, w in zip(scans_wall, walls)]
            wall, rss, pss = medians(name)
            line = (
                f"kelvarin-archive, {what}: {hours * 3600 / wall:,.0f} x real time, "
                f"{wall:.2f} s, {median(ratios):.2f} x the scans' speed (min "
                f"{min(ratios):.2f}, max {max(ratios):.2f}); workers' memory "
                f"{megabytes(rss)} and {megabytes(pss)} ({memory}: "
                f"{rss / scans_rss:.1f} and {pss / scans_pss:.1f} x the scans')"
            )
            if name == "running":
                line += (
                    f"; idle before the first round {megabytes(idle[0])} and "
                    f"{megabytes(idle[1])}, so the runs added {megabytes(rss - idle[0])} "
                    f"and {megabytes(pss - idle[1])} ({(rss - idle[0]) / scans_rss:.1f} and "
                    f"{(pss - idle[1]) / scans_pss:.1f} x the scans')"
                )
            print(line)
    finally:
        if cluster is not None:
            cluster.stop()
        if not options.keep:
            shutil.rmtree(directory)


if __name__ == "__main__":
    main()
