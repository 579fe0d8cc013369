#!/usr/bin/python3
"""Benchmark: the module's engine runs without the GIL, so Python threads scanning at
once share the cores. Two threads each scanning a recording take about half the time
of one thread scanning both. Figures are medians of ratios measured in the same round.

    PYTHONPATH=build/python bench/python/threads.py [--minutes 30] [--rounds 7]
"""

import argparse
import statistics
import threading
import time

import numpy as np

import kelvarin


def scan_all(recordings, pattern):
    for recording in recordings:
        kelvarin.scan(recording, pattern, threads=1)


def timed(work):
    start = time.perf_counter()
    work()
    return time.perf_counter() - start


def in_threads(recordings, pattern):
    threads = [threading.Thread(target=scan_all, args=([r], pattern)) for r in recordings]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--minutes", type=float, default=30, help="length of each recording")
    parser.add_argument("--rounds", type=int, default=7)
    options = parser.parse_args()
    random = np.random.default_rng(1)
    samples = int(options.minutes * 60 * kelvarin.SAMPLE_RATE)
    recordings = [random.integers(0, 256, samples, dtype=np.uint8) for _ in range(2)]
    pattern = kelvarin.Pattern.from_samples(recordings[0][: kelvarin.BLOCK_SAMPLES])
    ratios, speeds = [], []
    for _ in range(options.rounds):
        one = timed(lambda: scan_all(recordings, pattern))
        two = timed(lambda: in_threads(recordings, pattern))
        ratios.append(two / one)
        speeds.append(2 * options.minutes * 60 / one)
    print(f"two recordings of {options.minutes:g} min, one pattern, {options.rounds} rounds")
    print(f"one thread scans at {statistics.median(speeds):,.0f} x real time (median)")
    print(
        f"two threads take {statistics.median(ratios):.2f} of one thread's time "
        f"(median; min {min(ratios):.2f}, max {max(ratios):.2f}; goal about 0.5)"
    )


if __name__ == "__main__":
    main()
