#!/usr/bin/python3
"""Builds the detection-quality corpus, scans it and writes the tables and the plot.

Run through run.sh, which checks the Debian packages this needs. Every random choice
comes from fixed seeds.
"""

import argparse
import random
import statistics
import subprocess
import wave
from pathlib import Path

RATE = 6144
BLOCK = 18432
FREEDESKTOP = Path("/usr/share/sounds/freedesktop/stereo")
ALSA = Path("/usr/share/sounds/alsa")
THRESHOLDS = [15, 20, 25, 27, 30, 35, 40, 45, 50]
TABLE_THRESHOLDS = [20, 27, 35, 45]
DEFAULT_THRESHOLD = 27
KIND_MINUTES = 10  # planted recording per kind
BACKGROUND_MINUTES = 60  # background alone, for false occurrences
MATCH_SECONDS = 1.5  # a found start this near a planted one counts as finding it

# The sounds to find: (key, what, how to make its 3 s).
KINDS = [
    ("alarm", "alarm clock (3 s of beeping)", ("file", FREEDESKTOP / "alarm-clock-elapsed.oga")),
    ("speech", "spoken announcement (3 s)",
     ("speak", "en-gb", "Attention please, the train to Leeds is now arriving.")),
    ("phone", "phone ringing (1.5 s)", ("file", FREEDESKTOP / "phone-incoming-call.oga")),
    ("word", "spoken words (1.4 s)", ("file", ALSA / "Front_Center.wav")),
    ("chime", "chime (1.1 s)", ("file", FREEDESKTOP / "complete.oga")),
    ("shutter", "camera shutter (0.9 s)", ("file", FREEDESKTOP / "camera-shutter.oga")),
    ("tone", "steady 880 Hz tone (3 s)", ("tone", 880)),
    # Short sounds that recur, as a phone rings or a door chime repeats: 3 s of them.
    ("phone-again", "phone ringing, twice", ("repeat", FREEDESKTOP / "phone-incoming-call.oga")),
    ("word-again", "spoken words, twice", ("repeat", ALSA / "Front_Center.wav")),
    ("chime-again", "chime, three times", ("repeat", FREEDESKTOP / "complete.oga")),
    ("shutter-again", "camera shutter, four times", ("repeat", FREEDESKTOP / "camera-shutter.oga")),
]

# Unrelated talk in the background, several voices.
SENTENCES = [
    "The weather today will be mostly cloudy with a chance of rain in the afternoon.",
    "Please remember to bring your own cup to the meeting on Thursday.",
    "We have moved the library books to the second floor for the summer.",
    "Could you tell me the way to the nearest post office, please?",
    "The committee will publish its report at the end of next month.",
    "Fresh bread is available every morning from seven o'clock.",
    "I think the blue one looks better, but the green one is cheaper.",
    "Traffic on the ring road is slow because of roadworks near the bridge.",
    "She said she would call back after lunch, but she never did.",
    "Our new opening hours are from nine to five on weekdays.",
    "The match was postponed because the pitch was frozen.",
    "Turn left at the church and keep going until you see the river.",
    "Nobody knew where the old map had gone after the move.",
    "The children planted tomatoes, beans and sunflowers in the garden.",
    "Prices for heating oil have risen again this winter.",
    "He has been learning the piano for almost three years now.",
]
VOICES = ["en-us", "en-gb", "en-us+f3", "en-gb+m4", "en+f2"]


def run(*command, **options):
    words = [str(c) for c in command]
    if words[0] == "sox":
        # Repeatable: sox's noise and dither then come from a fixed seed.
        words.insert(1, "-R")
    return subprocess.run(words, check=True, **options)


def card(source, target, *effects):
    """Any sound as the card's format: 6144 Hz, mono, unsigned 8 bit."""
    run("sox", "-V1", source, "-r", RATE, "-c", 1, "-b", 8, "-e", "unsigned-integer", target, *effects)


def read_card(path):
    with wave.open(str(path), "rb") as w:
        assert w.getframerate() == RATE and w.getsampwidth() == 1 and w.getnchannels() == 1
        return bytearray(w.readframes(w.getnframes()))


def write_card(path, samples):
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(1)
        w.setframerate(RATE)
        w.writeframes(bytes(samples))


def mix_into(recording, at, sound, gain):
    for i, sample in enumerate(sound):
        value = recording[at + i] + gain * (sample - 128)
        recording[at + i] = 0 if value < 0 else 255 if value > 255 else int(round(value))


def make_target(work, key, recipe):
    """The sound alone, peak at -3 dB, as exactly 3 s (silence after a shorter one)."""
    raw = work / f"{key}-source.wav"
    effects = []
    if recipe[0] in ("file", "repeat"):
        raw = recipe[1]
        if recipe[0] == "repeat":
            effects = ["repeat", 3]
    elif recipe[0] == "speak":
        run("espeak-ng", "-v", recipe[1], "-s", 165, "-w", raw, recipe[2])
    else:
        run("sox", "-n", "-r", RATE, raw, "synth", 3, "sine", recipe[1])
    target = work / f"{key}-target.wav"
    card(raw, target, *effects, "gain", "-n", -3, "trim", 0, 3, "pad", 0, 3, "trim", 0, 3)
    samples = read_card(target)
    assert len(samples) == BLOCK, (key, len(samples))
    return samples


def make_background(work, minutes, seed):
    """Pink noise with unrelated speech about half of the time."""
    rng = random.Random(seed)
    sentences = []
    for i, text in enumerate(SENTENCES):
        spoken = work / f"talk-{i}-raw.wav"
        run("espeak-ng", "-v", VOICES[i % len(VOICES)], "-s", 150 + 10 * (i % 4), "-w", spoken,
            text)
        converted = work / f"talk-{i}.wav"
        run("sox", spoken, "-r", RATE, "-c", 1, "-b", 16, converted)
        with wave.open(str(converted), "rb") as w:
            sentences.append(w.readframes(w.getnframes()))
    total = minutes * 60 * RATE
    # The talk track: sentences with pauses of 1 to 8 s between them, 16-bit frames.
    pieces, frames = [], 0
    while frames < total:
        pause = int(rng.uniform(1, 8) * RATE)
        spoken = rng.choice(sentences)
        pieces += [bytes(2 * pause), spoken]
        frames += pause + len(spoken) // 2
    talk = work / "talk.wav"
    with wave.open(str(talk), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(pieces)[:2 * total])
    noise = work / "noise.wav"
    run("sox", "-n", "-r", RATE, "-c", 1, "-b", 16, noise, "synth", minutes * 60,
        "pinknoise", "vol", 0.12)
    background = work / "background.wav"
    run("sox", "-V1", "-m", "-v", 1, noise, "-v", 0.3, talk, "-r", RATE, "-c", 1, "-b", 8, "-e",
        "unsigned-integer", background)
    samples = read_card(background)
    assert len(samples) >= total
    return samples[:total], read_card_from(noise)


def read_card_from(path16):
    """A 16-bit noise file as card samples (for the pattern's own room noise)."""
    converted = path16.with_name(path16.stem + "-card.wav")
    card(path16, converted)
    return read_card(converted)


def scan(build, pattern, recording, threshold):
    result = subprocess.run(
        [str(build / "tools/scan/kelvarin-scan"), "--format", "csv", "--no-header",
         "--threshold", str(threshold), str(pattern), str(recording)],
        capture_output=True, text=True)
    if result.returncode not in (0, 1):
        raise RuntimeError(result.stderr)
    return [float(line.split(",")[2]) for line in result.stdout.splitlines()]


def match(planted, found):
    """Pairs each planted start with the nearest unused found start within reach."""
    free = sorted(found)
    errors, matched = [], []
    for start in planted:
        best = min(free, key=lambda f: abs(f - start), default=None)
        if best is not None and abs(best - start) < MATCH_SECONDS:
            free.remove(best)
            errors.append(abs(best - start))
            matched.append(True)
        else:
            matched.append(False)
    return matched, errors, len(free)


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--work", type=Path, required=True)
    parser.add_argument("--root", type=Path, required=True)
    args = parser.parse_args()
    build, work, root = args.build, args.work, args.root

    kind_samples = KIND_MINUTES * 60 * RATE
    background, room = make_background(work, len(KINDS) * KIND_MINUTES + BACKGROUND_MINUTES + 1,
                                       seed=1)
    alone = work / "background-alone.wav"
    write_card(alone, background[len(KINDS) * kind_samples:
                                 len(KINDS) * kind_samples + BACKGROUND_MINUTES * 60 * RATE])
    rng = random.Random(2)
    rows = []
    for index, (key, what, recipe) in enumerate(KINDS):
        target = make_target(work, key, recipe)
        # The pattern as a user would cut it from a recording of the sound in a room
        # with its own noise: the sound over noise that the recordings do not contain.
        room_start = len(room) - (index + 2) * BLOCK
        pattern_source = bytearray(room[room_start:room_start + 2 * BLOCK])
        mix_into(pattern_source, BLOCK // 2, target, 1.0)
        write_card(work / f"{key}-room.wav", pattern_source)
        pattern = work / f"{key}.wav"
        made = subprocess.run([str(build / "tools/pattern/kelvarin-pattern"),
                               str(work / f"{key}-room.wav"), "--at", str(BLOCK / 2 / RATE),
                               "-o", str(pattern)], capture_output=True, text=True)
        row = {"key": key, "what": what}
        rows.append(row)
        if made.returncode != 0:
            row["refused"] = made.stderr.split("only ")[-1].split(" of ")[0]
            continue
        row["rises"] = int(made.stdout.split(", ")[-1].split(" of ")[0])
        # Plants at random sample offsets 6 to 14 s apart, at -20 to 0 dB.
        recording = bytearray(background[index * kind_samples:(index + 1) * kind_samples])
        planted, gains = [], []
        at = rng.randrange(2 * RATE, 6 * RATE)
        while at + BLOCK < kind_samples:
            gain_db = rng.uniform(-20, 0)
            mix_into(recording, at, target, 10 ** (gain_db / 20))
            planted.append(at / RATE)
            gains.append(gain_db)
            at += rng.randrange(6 * RATE, 14 * RATE)
        path = work / f"{key}-recording.wav"
        write_card(path, recording)
        row["planted"] = len(planted)
        row["found"], row["false"], row["loud"], row["quiet"] = {}, {}, None, None
        hours = (KIND_MINUTES + BACKGROUND_MINUTES) / 60
        for threshold in THRESHOLDS:
            matched, errors, unmatched = match(planted, scan(build, pattern, path, threshold))
            false = unmatched + len(scan(build, pattern, alone, threshold))
            row["found"][threshold] = sum(matched) / len(planted)
            row["false"][threshold] = false / hours
            if threshold == DEFAULT_THRESHOLD:
                loud = [m for m, g in zip(matched, gains) if g >= -10]
                quiet = [m for m, g in zip(matched, gains) if g < -10]
                row["loud"] = sum(loud) / max(1, len(loud))
                row["quiet"] = sum(quiet) / max(1, len(quiet))
                row["error_median"] = statistics.median(errors) * 1000 if errors else None
                row["error_90"] = percentile(errors, 0.9) * 1000 if errors else None
        print(f"quality: {key}: {len(planted)} planted, found at 27: "
              f"{row['found'][DEFAULT_THRESHOLD]:.0%}", flush=True)

    write_results(root, rows)
    plot(root, work, rows)


def percent(share):
    return f"{100 * share:.0f} %"


def milliseconds(value):
    return "–" if value is None else f"{value:.1f} ms" if value < 10 else f"{value:.0f} ms"


def write_results(root, rows):
    head = " | ".join(f"found at {t}" for t in TABLE_THRESHOLDS)
    lines = [
        f"| sound | rising samples (4833 needed) | planted | {head} | at 27, loud / quiet | "
        "start error at 27, median / 90 % |",
        "|---|---:|---:|" + "---:|" * len(TABLE_THRESHOLDS) + "---:|---:|",
    ]
    for row in rows:
        if "refused" in row:
            cells = " | ".join("–" for _ in TABLE_THRESHOLDS)
            lines.append(f"| {row['what']} | {row['refused']}: refused | – | {cells} | – | – |")
            continue
        cells = " | ".join(percent(row["found"][t]) for t in TABLE_THRESHOLDS)
        lines.append(
            f"| {row['what']} | {row['rises']} | {row['planted']} | {cells} | "
            f"{percent(row['loud'])} / "
            f"{percent(row['quiet'])} | {milliseconds(row['error_median'])} / "
            f"{milliseconds(row['error_90'])} |")
    lines += ["", "| false occurrences per hour | " +
              " | ".join(f"at {t}" for t in TABLE_THRESHOLDS) + " |",
              "|---|" + "---:|" * len(TABLE_THRESHOLDS)]
    for row in rows:
        if "refused" in row:
            continue
        lines.append(f"| {row['what']} | " +
                     " | ".join(f"{row['false'][t]:.1f}" for t in TABLE_THRESHOLDS) + " |")
    table = "\n".join(lines) + "\n"
    (root / "bench/quality/results.md").write_text(table)
    readme = root / "README.md"
    text = readme.read_text()
    begin, end = "<!-- quality table: made by bench/quality/run.sh -->", "<!-- end of quality table -->"
    if begin in text and end in text:
        before, rest = text.split(begin, 1)
        after = rest.split(end, 1)[1]
        readme.write_text(before + begin + "\n" + table + end + after)
    print(table)


def plot(root, work, rows):
    data = work / "quality.dat"
    usable = [row for row in rows if "refused" not in row]
    with data.open("w") as out:
        for threshold in THRESHOLDS:
            out.write(f"{threshold} " + " ".join(
                f"{100 * row['found'][threshold]:.1f} {row['false'][threshold]:.2f}"
                for row in usable) + "\n")
    found = ", ".join(f"'{data}' using 1:{2 + 2 * i} with linespoints title '{row['what']}'"
                      for i, row in enumerate(usable))
    false = ", ".join(f"'{data}' using 1:{3 + 2 * i} with linespoints notitle"
                      for i, row in enumerate(usable))
    most_false = max([row["false"][t] for row in usable for t in THRESHOLDS] + [0])
    script = f"""
set terminal pngcairo size 1000,420 font 'DejaVu Sans,10'
set output '{root / 'docs/detection-quality.png'}'
set multiplot layout 1,2
set grid
set xlabel 'threshold'
set ylabel 'planted sounds found (%)'
set yrange [0:105]
set key right center font ',8'
set arrow from 27, graph 0 to 27, graph 1 nohead dashtype 2
plot {found}
set ylabel 'false occurrences per hour'
set yrange [0:{max(1.0, 1.1 * most_false):.2f}]
plot {false}
unset multiplot
"""
    run("gnuplot", input=script, text=True)


if __name__ == "__main__":
    try:
        main()
    except subprocess.CalledProcessError as failure:
        raise SystemExit(f"quality: {failure.cmd[0]} failed with status {failure.returncode}")
