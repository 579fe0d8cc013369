#!/usr/bin/python3
"""The detection-quality benchmark: both methods of kelvarin-scan and two numpy
baselines on the corpus of corpus.py, a table per condition, a plot, the README's
quality section.

Run through run.sh (which checks the Debian packages). Every random choice comes from
fixed seeds: two runs give the same corpus and the same figures.
"""

import argparse
import json
import math
import statistics
import subprocess
import sys
import wave
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
import baselines  # noqa: E402
import corpus  # noqa: E402

TELEPHONE_NOTE = """\
The telephone channel (sox's `sinc 300-3400` band-pass, then 8 kHz µ-law) delays
nothing: the filter is of linear phase and sox takes its delay out (an impulse comes
out at its own sample; its group delay is within 0.03 ms of 0 from 300 to 3,300 Hz).
It turns the waveform over, though: the band-pass's centre tap is negative (phase π
across the band), as a telephone line or a speaker wired the other way may do. The
truth is therefore the planted sample, as for the plain conditions; a start a
period of the sound off (1 ms and more) is the method's error, not the channel's.
"""
MOST_FALSE_PER_PATTERN_HOUR = 0.5
SPECTRUM_DEFAULT = 55
SLOPE_DEFAULT = 27
ONE_SAMPLE_AT_16K = 1 / 16000
METHODS = ["spectrum", "slope", "matched filter", "log-mel"]


def run(*command, **options):
    return subprocess.run([str(c) for c in command], capture_output=True, text=True, **options)


def read(path, rate):
    """A recording as mono float64 at `rate`, through sox (an MP3 as libsndfile decodes it)."""
    path = str(path)
    if path.endswith(".mp3"):
        path = path[:-4] + ".decoded.wav"
    out = subprocess.run(
        ["sox", "-R", "-V1", path, "-t", "f32", "-c", "1", "-r", str(rate), "-"],
        check=True,
        capture_output=True,
    ).stdout
    return np.frombuffer(out, np.float32).astype(np.float64)


def match_window(seconds):
    """A start this near a planted one finds it: half the sound, 50 to 500 ms."""
    return max(0.05, min(0.5, 0.5 * seconds))


def scan_tool(build, method, patterns, recording):
    """Every occurrence kelvarin-scan reports at threshold 0: (pattern, start s, value)."""
    result = run(
        build / "tools/scan/kelvarin-scan",
        "--method",
        method,
        "--format",
        "jsonl",
        "--threshold",
        0,
        "--no-progress",
        *patterns,
        recording,
    )
    if result.returncode not in (0, 1):
        raise RuntimeError(f"kelvarin-scan {method} on {recording}: {result.stderr}")
    rows = [json.loads(line) for line in result.stdout.splitlines()]
    rate = rows[0]["metadata"]["recording_sample_rate"]
    return [
        (row["pattern"] - 1, row["start_sample"] / rate, row["value"] / 100) for row in rows[1:]
    ]


def slope_patterns(work, truth, build):
    """The slope method's patterns: each sound from its start, padded with silence to the
    3 s a slope pattern is, and which of them kelvarin-scan refuses."""
    accepted, refused = {}, {}
    folder = work / "slope-patterns"
    folder.mkdir(exist_ok=True)
    for kind in truth["kinds"]:
        path = folder / f"{kind['key']}.wav"
        subprocess.run(
            [
                "sox",
                "-V1",
                kind["pattern"],
                "-c",
                "1",
                str(path),
                "pad",
                "0",
                "3",
                "trim",
                "0",
                "3",
            ],
            check=True,
        )
        probe = run(build / "tools/scan/kelvarin-scan", "--no-progress", path, path)
        if probe.returncode == 2:
            refused[kind["key"]] = probe.stderr.strip().split(": ", 1)[-1]
        else:
            accepted[kind["key"]] = path
    return accepted, refused


def spectrum_refusals(truth, build):
    refused = {}
    for kind in truth["kinds"]:
        probe = run(
            build / "tools/scan/kelvarin-scan",
            "--method",
            "spectrum",
            "--no-progress",
            kind["pattern"],
            kind["pattern"],
        )
        if probe.returncode == 2:
            refused[kind["key"]] = probe.stderr.strip()
    return refused


def candidates(work, truth, build):
    """Every method's candidates: (recording, kind, start s, score) at any score."""
    keys = [k["key"] for k in truth["kinds"]]
    files = [k["pattern"] for k in truth["kinds"]]
    accepted, slope_refused = slope_patterns(work, truth, build)
    slope_keys = list(accepted)
    found = {m: [] for m in METHODS}

    def tools_on(index):
        recording = truth["recordings"][index]["file"]
        spectrum = [
            (index, keys[p], s, v) for p, s, v in scan_tool(build, "spectrum", files, recording)
        ]
        slope = []
        if slope_keys:
            slope = [
                (index, slope_keys[p], s, v)
                for p, s, v in scan_tool(
                    build, "slope", [accepted[k] for k in slope_keys], recording
                )
            ]
        return spectrum, slope

    with ThreadPoolExecutor(6) as pool:
        for spectrum, slope in pool.map(tools_on, range(len(truth["recordings"]))):
            found["spectrum"] += spectrum
            found["slope"] += slope

    patterns8 = {k["key"]: read(k["pattern"], 8000) for k in truth["kinds"]}
    patterns16 = {k["key"]: read(k["pattern"], 16000) for k in truth["kinds"]}

    def baselines_on(index):
        recording = truth["recordings"][index]["file"]
        x8, x16 = read(recording, 8000), read(recording, 16000)
        mf, lm = [], []
        for key in keys:
            mf += [(index, key, s, v) for s, v in baselines.matched_filter(x8, patterns8[key])]
            lm += [(index, key, s, v) for s, v in baselines.log_mel(x16, patterns16[key])]
        return mf, lm

    with ThreadPoolExecutor(6) as pool:
        for mf, lm in pool.map(baselines_on, range(len(truth["recordings"]))):
            found["matched filter"] += mf
            found["log-mel"] += lm
    return found, slope_refused, spectrum_refusals(truth, build)


def evaluate(truth, found, threshold):
    """Hits (recording, event) with their start errors, and the false occurrences per
    condition, at one threshold: each detection taken best first, matched to the nearest
    unmatched planted sound of its kind within reach; the rest are false."""
    recordings = truth["recordings"]
    by = {}
    for index, kind, start, score in found:
        if score >= threshold:
            by.setdefault((index, kind), []).append((score, start))
    hits, false = {}, {}
    for (index, kind), detections in by.items():
        events = [
            (i, e)
            for i, e in enumerate(recordings[index]["events"])
            if e["what"] == "target" and e["kind"] == kind
        ]
        for score, start in sorted(detections, reverse=True):
            best = None
            for i, e in events:
                error = start - e["start_seconds"]
                if (index, i) not in hits and abs(error) <= match_window(e["seconds"]):
                    if best is None or abs(error) < abs(best[1]):
                        best = (i, error)
            if best:
                hits[(index, best[0])] = best[1]
            else:
                condition = recordings[index]["condition"]
                false[condition] = false.get(condition, 0) + 1
    return hits, false


def summary(truth, hits, false, conditions):
    recordings = truth["recordings"]
    patterns = len(truth["kinds"])
    planted = sum(
        1
        for r in recordings
        if r["condition"] in conditions
        for e in r["events"]
        if e["what"] == "target"
    )
    hours = sum(r["seconds"] for r in recordings if r["condition"] in conditions) / 3600
    errors = [
        abs(err) for (index, _), err in hits.items() if recordings[index]["condition"] in conditions
    ]
    return {
        "found": len(errors) / planted if planted else 0,
        "false": sum(false.get(c, 0) for c in conditions) / (hours * patterns),
        "median_ms": statistics.median(errors) * 1000 if errors else None,
        "within_sample": sum(e <= ONE_SAMPLE_AT_16K + 1e-9 for e in errors) / len(errors)
        if errors
        else None,
        "planted": planted,
    }


def best_threshold(truth, found, thresholds):
    """The threshold that finds the most with at most 0.5 false per pattern-hour."""
    everything = [c["key"] for c in truth["conditions"]]
    best = None
    for threshold in thresholds:
        hits, false = evaluate(truth, found, threshold)
        overall = summary(truth, hits, false, everything)
        if overall["false"] <= MOST_FALSE_PER_PATTERN_HOUR and (
            best is None or overall["found"] > best[1]
        ):
            best = (threshold, overall["found"])
    return best[0] if best else thresholds[-1]


def percent(share):
    return "–" if share is None else f"{100 * share:.1f} %"


def milliseconds(value):
    return "–" if value is None else f"{value:.3f} ms"


def tables(truth, found, chosen):
    conditions = truth["conditions"]
    results = {}
    for method, threshold in chosen.items():
        hits, false = evaluate(truth, found[method], threshold)
        results[method] = {c["key"]: summary(truth, hits, false, [c["key"]]) for c in conditions}
        results[method]["all"] = summary(truth, hits, false, [c["key"] for c in conditions])
    head = (
        "| condition | planted | " + " | ".join(f"{m} (at {t:g})" for m, t in chosen.items()) + " |"
    )
    lines = ["Found (share of planted sounds):", "", head, "|---|---:|" + "---:|" * len(chosen)]
    rows = [(c["key"], c["what"]) for c in conditions] + [("all", "all conditions")]
    for key, what in rows:
        lines.append(
            f"| {what} | {results['spectrum'][key]['planted']} | "
            + " | ".join(percent(results[m][key]["found"]) for m in chosen)
            + " |"
        )
    for title, field, text in [
        ("False occurrences per pattern-hour:", "false", lambda v: f"{v:.2f}"),
        ("Median start error:", "median_ms", milliseconds),
        ("Found starts within one sample at 16 kHz (62.5 µs):", "within_sample", percent),
    ]:
        lines += [
            "",
            title,
            "",
            "| condition | " + " | ".join(chosen) + " |",
            "|---|" + "---:|" * len(chosen),
        ]
        for key, what in rows:
            lines.append(
                f"| {what} | " + " | ".join(text(results[m][key][field]) for m in chosen) + " |"
            )
    return "\n".join(lines) + "\n", results


def per_kind(truth, found, method, threshold):
    hits, _ = evaluate(truth, found[method], threshold)
    counts = {}
    for index, recording in enumerate(truth["recordings"]):
        for i, event in enumerate(recording["events"]):
            if event["what"] == "target":
                got, total = counts.get(event["kind"], (0, 0))
                counts[event["kind"]] = (got + ((index, i) in hits), total + 1)
    return {kind: got / total for kind, (got, total) in counts.items()}


def kinds_table(truth, found, chosen, refusals):
    shares = {m: per_kind(truth, found, m, t) for m, t in chosen.items()}
    lines = ["| sound | " + " | ".join(chosen) + " |", "|---|" + "---:|" * len(chosen)]
    for kind in truth["kinds"]:
        cells = []
        for method in chosen:
            if kind["key"] in refusals.get(method, {}):
                cells.append("refused")
            else:
                cells.append(percent(shares[method].get(kind["key"], 0)))
        lines.append(f"| {kind['what']} | " + " | ".join(cells) + " |")
    return "\n".join(lines) + "\n"


def plot(root, work, truth, results, chosen):
    data = work / "quality.dat"
    with data.open("w") as out:
        for c in truth["conditions"] + [{"key": "all", "what": "all"}]:
            label = c["what"].replace(" ", "~").replace("%", "%%")
            out.write(
                f'"{label}" '
                + " ".join(f"{100 * results[m][c['key']]['found']:.1f}" for m in chosen)
                + "\n"
            )
    columns = ", ".join(f"'{data}' using {2 + i}:xtic(1) title '{m}'" for i, m in enumerate(chosen))
    script = f"""
set terminal pngcairo size 1100,440 font 'DejaVu Sans,10'
set output '{root / 'docs/detection-quality.png'}'
set style data histograms
set style histogram cluster gap 1
set style fill solid 0.8 border -1
set boxwidth 0.9
set yrange [0:105]
set ylabel 'planted sounds found (%)'
set grid ytics
set key top right
set xtics rotate by -30 font ',9'
plot {columns}
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


def write_readme(root, text):
    readme = root / "README.md"
    content = readme.read_text()
    begin, end = (
        "<!-- quality table: made by bench/quality/run.sh -->",
        "<!-- end of quality table -->",
    )
    if begin in content and end in content:
        before, rest = content.split(begin, 1)
        readme.write_text(before + begin + "\n" + text + end + rest.split(end, 1)[1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--work", type=Path, required=True)
    parser.add_argument("--root", type=Path, required=True)
    parser.add_argument(
        "--smoke",
        action="store_true",
        help="a few minutes of two made-up sounds, the spectrum method alone, "
        "checked; no tables",
    )
    args = parser.parse_args()
    if args.smoke:
        smoke(args)
        return
    truth = corpus.build(args.work)
    hours = sum(r["seconds"] for r in truth["recordings"]) / 3600
    plants = sum(1 for r in truth["recordings"] for e in r["events"] if e["what"] == "target")
    looks = sum(1 for r in truth["recordings"] for e in r["events"] if e["what"] == "look-alike")
    print(f"quality: {plants} sounds and {looks} look-alikes planted in {hours:.1f} h", flush=True)
    found, slope_refused, spectrum_refused = candidates(args.work, truth, args.build)
    grid = [round(0.05 * i, 2) for i in range(1, 20)]
    chosen = {
        "spectrum": SPECTRUM_DEFAULT / 100,
        "slope": best_threshold(truth, found["slope"], [t / 100 for t in range(5, 60)]),
        "matched filter": best_threshold(truth, found["matched filter"], grid),
        "log-mel": best_threshold(truth, found["log-mel"], grid),
    }
    table, results = tables(truth, found, chosen)
    slope_default = summary(
        truth,
        *evaluate(truth, found["slope"], SLOPE_DEFAULT / 100),
        [c["key"] for c in truth["conditions"]],
    )
    refusals = {"spectrum": spectrum_refused, "slope": slope_refused}
    text = (
        f"{plants} sounds of twelve kinds and {looks} look-alikes planted in {hours:.1f} h "
        f"({hours * len(truth['kinds']):.0f} pattern-hours). The spectrum method at its default "
        f"threshold ({SPECTRUM_DEFAULT}); the others at their best single threshold with at most "
        f"{MOST_FALSE_PER_PATTERN_HOUR} false occurrences per pattern-hour (values / 100 for the "
        f"slope method; the slope method at its default of {SLOPE_DEFAULT}: "
        f"{percent(slope_default['found'])} found, {slope_default['false']:.2f} false per "
        f"pattern-hour).\n\n"
        + TELEPHONE_NOTE
        + "\n"
        + table
        + "\nBy kind of sound, all conditions:\n\n"
        + kinds_table(truth, found, chosen, refusals)
    )
    (args.root / "bench/quality/results.md").write_text(text)
    print(text)
    for method, refused in refusals.items():
        for kind, why in refused.items():
            print(f"quality: {method} refuses {kind}: {why}")
    write_readme(args.root, text)
    plot(args.root, args.work, truth, results, chosen)


def smoke(args):
    """The benchmark's own check, small enough for the tests: the doorbell and the smoke
    alarm planted in pink and brown noise at +6 dB and at 2 % speed, with made-up
    look-alikes; the spectrum method finds nearly all, accepts both, reports nothing false."""
    truth = corpus.build(
        args.work,
        ["snr+6", "speed2"],
        ["doorbell", "smoke"],
        plants=4,
        backgrounds=["pink", "brown"],
    )
    files = [k["pattern"] for k in truth["kinds"]]
    keys = [k["key"] for k in truth["kinds"]]
    found = [
        (i, keys[p], s, v)
        for i, r in enumerate(truth["recordings"])
        for p, s, v in scan_tool(args.build, "spectrum", files, r["file"])
    ]
    hits, false = evaluate(truth, found, SPECTRUM_DEFAULT / 100)
    overall = summary(truth, hits, false, [c["key"] for c in truth["conditions"]])
    print(
        f"quality smoke: {percent(overall['found'])} of {overall['planted']} found, "
        f"{sum(false.values())} false, median start error {milliseconds(overall['median_ms'])}"
    )
    assert not spectrum_refusals(truth, args.build)
    assert overall["found"] >= 0.9, overall
    assert sum(false.values()) == 0, false


if __name__ == "__main__":
    try:
        main()
    except subprocess.CalledProcessError as failure:
        raise SystemExit(f"quality: {failure.cmd[0]} failed with status {failure.returncode}")
