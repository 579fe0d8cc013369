#!/usr/bin/python3
"""The detection-quality corpus: twelve kinds of sound planted in recordings made of
Debian's sounds and generated backgrounds, under the conditions of the benchmark.

Everything comes from fixed seeds and Debian packages (sound-theme-freedesktop,
espeak-ng, sox, lame, pingus-data with openmpt123 for music), so two runs give the same
files. Writes into WORK: patterns/KIND.wav (each sound as a user would give it),
recordings/CONDITION-KIND.{wav,mp3} and truth.json (every planted sound and look-alike,
with its start in seconds and in the recording's samples).
"""

import json
import subprocess
import wave
from pathlib import Path

import numpy as np

FREEDESKTOP = Path("/usr/share/sounds/freedesktop/stereo")
MUSIC = Path("/usr/share/games/pingus/data/music")
PLANTS_PER_RECORDING = 16
SYNTH_RATE = 48000

# The twelve sounds to find: (key, what, source). A source is a file, or a recipe.
KINDS = [
    ("phone", "phone ringing", FREEDESKTOP / "phone-incoming-call.oga"),
    ("alarm", "alarm clock", FREEDESKTOP / "alarm-clock-elapsed.oga"),
    ("bell", "bell", FREEDESKTOP / "bell.oga"),
    ("complete", "complete", FREEDESKTOP / "complete.oga"),
    ("warning", "warning", FREEDESKTOP / "dialog-warning.oga"),
    ("message", "message", FREEDESKTOP / "message.oga"),
    ("instant", "instant message", FREEDESKTOP / "message-new-instant.oga"),
    ("login", "login", FREEDESKTOP / "service-login.oga"),
    ("error", "error", FREEDESKTOP / "suspend-error.oga"),
    ("doorbell", "doorbell (ding-dong)", ("chime", [659.3, 523.3])),
    ("smoke", "smoke alarm (3.15 kHz)", ("beeps", 3150, [(0.5, 0.5)] * 3)),
    ("speech", "spoken phrase", ("speak", "Please leave the building by the nearest exit.")),
]

# Sounds of the same sorts that are none of the twelve. Desktop sounds that are a
# target cut short or renamed (dialog-information is the start of message,
# audio-volume-change nearly so, window-attention is dialog-warning) are left out:
# they are the same sound.
LOOK_ALIKES = [
    ("logout", FREEDESKTOP / "service-logout.oga"),
    ("calling", FREEDESKTOP / "phone-outgoing-calling.oga"),
    ("busy", FREEDESKTOP / "phone-outgoing-busy.oga"),
    ("device-added", FREEDESKTOP / "device-added.oga"),
    ("device-removed", FREEDESKTOP / "device-removed.oga"),
    ("shutter", FREEDESKTOP / "camera-shutter.oga"),
    ("trash", FREEDESKTOP / "trash-empty.oga"),
    ("test-signal", FREEDESKTOP / "audio-test-signal.oga"),
    ("front-left", FREEDESKTOP / "audio-channel-front-left.oga"),
    ("rear-center", FREEDESKTOP / "audio-channel-rear-center.oga"),
    ("side-right", FREEDESKTOP / "audio-channel-side-right.oga"),
    # Chimes on other notes than the doorbell's and the desktop's tones (a note within
    # the 2 % of speed the method allows is the same sound to it).
    ("chime-low", ("chime", [587.3, 440.0])),
    ("chime-reversed", ("chime", [523.3, 659.3])),
    ("chime-three", ("chime", [659.3, 587.3, 523.3])),  # the doorbell's first note, then others
    ("beeps-2800", ("beeps", 2800, [(0.5, 0.5)] * 3)),
    ("beeps-fast", ("beeps", 3150, [(0.1, 0.1)] * 4)),
    ("speak-other", ("speak", "The next train to the airport leaves at noon.")),
    ("speak-near", ("speak", "Please take all your belongings with you.")),
]

SENTENCES = [
    "The weather today will be mostly cloudy with a chance of rain in the afternoon.",
    "Please remember to bring your own cup to the meeting on Thursday.",
    "We have moved the library books to the second floor for the summer.",
    "Could you tell me the way to the nearest post office?",
    "The committee will publish its report at the end of next month.",
    "Fresh bread is available every morning from seven o'clock.",
    "I think the blue one looks better, but the green one is cheaper.",
    "Traffic on the ring road is slow because of roadworks near the bridge.",
    "She said she would call back after lunch, but she never did.",
    "Our new opening hours are from nine to five on weekdays.",
    "The match was postponed because the pitch was frozen.",
    "Turn left at the church and keep going until you see the river.",
]
VOICES = ["en-us", "en-gb+m3", "en-us+f3", "en-gb+m4", "en+f2", "en-us+m2"]

# Conditions: (key, what, recording rate, SNR in dB, speeds, channel).
CONDITIONS = [
    ("snr+12", "+12 dB", 44100, 12, [1.0], "plain"),
    ("snr+6", "+6 dB", 16000, 6, [1.0], "plain"),
    ("snr0", "0 dB", 48000, 0, [1.0], "plain"),
    ("snr-6", "-6 dB", 16000, -6, [1.0], "plain"),
    ("speed1", "speed ±1 %", 22050, 6, [0.99, 1.01], "plain"),
    ("speed2", "speed ±2 %", 16000, 6, [0.98, 1.02], "plain"),
    ("steps", "level steps ±10 dB", 16000, 6, [1.0], "steps"),
    ("ramps", "level ramps ±10 dB", 32000, 6, [1.0], "ramps"),
    ("telephone", "telephone", 16000, 6, [1.0], "telephone"),
    ("mp3", "MP3 32 kbit/s", 22050, 6, [1.0], "mp3"),
]
BACKGROUNDS = ["pink", "brown", "babble", "music", "hum"]


def run(*command, **options):
    words = [str(c) for c in command]
    if words[0] == "sox":
        words.insert(1, "-R")  # sox's dither from a fixed seed
    return subprocess.run(words, check=True, capture_output=True, **options)


def read_sound(source, rate, effects=()):
    """Any file as mono float32 at `rate`, through sox."""
    out = run("sox", "-V1", source, "-t", "f32", "-c", 1, "-r", rate, "-", *effects).stdout
    return np.frombuffer(out, dtype=np.float32).copy()


def write_wav(path, samples, rate):
    pcm = np.clip(np.round(samples * 32767), -32768, 32767).astype("<i2")
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())


def chime(notes):
    """A two- or three-tone door chime: struck bars with a few decaying partials."""
    step, ring = 0.55, 1.6
    t = np.arange(int((step * (len(notes) - 1) + ring) * SYNTH_RATE)) / SYNTH_RATE
    out = np.zeros_like(t)
    for i, f in enumerate(notes):
        local = t - i * step
        on = local >= 0
        for ratio, amp, decay in [
            (1, 1.0, 0.45),
            (2.0, 0.35, 0.25),
            (2.76, 0.25, 0.15),
            (5.4, 0.1, 0.08),
        ]:
            out[on] += amp * np.sin(2 * np.pi * f * ratio * local[on]) * np.exp(-local[on] / decay)
    out *= np.minimum(1, t / 0.002)
    return out / np.abs(out).max() * 0.7


def beeps(frequency, pattern):
    """A piezo alarm's beeps: (on, off) seconds, 5 ms edges, the last gap left out."""
    pieces = []
    for on, off in pattern:
        t = np.arange(int(on * SYNTH_RATE)) / SYNTH_RATE
        edge = np.minimum(1, np.minimum(t, on - t) / 0.005)
        pieces += [0.5 * np.sin(2 * np.pi * frequency * t) * edge, np.zeros(int(off * SYNTH_RATE))]
    return np.concatenate(pieces[:-1])


def source_file(work, key, source):
    """The sound as a file a user would have: Debian's own, or made here as a WAV."""
    if isinstance(source, Path):
        return source
    path = work / "sources" / f"{key}.wav"
    path.parent.mkdir(exist_ok=True)
    if source[0] == "chime":
        write_wav(path, chime(source[1]), SYNTH_RATE)
    elif source[0] == "beeps":
        write_wav(path, beeps(source[1], source[2]), SYNTH_RATE)
    else:
        run("espeak-ng", "-v", "en-gb", "-s", 160, "-w", path, source[1])
    return path


def trimmed(samples):
    """Leading and trailing quiet cut away: what the planted sound is."""
    level = np.abs(samples)
    loud = np.nonzero(level > level.max() * 10 ** (-50 / 20))[0]
    return samples[loud[0] : loud[-1] + 1]


def coloured_noise(rng, n, exponent):
    """Noise whose power falls as 1/f^exponent (1: pink, 2: brown), unit RMS."""
    spectrum = np.fft.rfft(rng.standard_normal(n))
    f = np.arange(len(spectrum), dtype=float)
    f[0] = 1
    spectrum /= f ** (exponent / 2)
    spectrum[0] = 0
    noise = np.fft.irfft(spectrum, n)
    return noise / np.sqrt(np.mean(noise**2))


class Pools:
    """Speech and music to draw backgrounds from, read once per rate."""

    def __init__(self, work):
        self.work = work
        self.cache = {}

    def talk(self, rate):
        if ("talk", rate) not in self.cache:
            sentences = []
            for i, text in enumerate(SENTENCES):
                path = self.work / "sources" / f"talk-{i}.wav"
                if not path.exists():
                    run(
                        "espeak-ng",
                        "-v",
                        VOICES[i % len(VOICES)],
                        "-s",
                        140 + 12 * (i % 5),
                        "-w",
                        path,
                        text,
                    )
                sentences.append(read_sound(path, rate))
            self.cache["talk", rate] = sentences
        return self.cache["talk", rate]

    def music(self, rate):
        if ("music", rate) not in self.cache:
            tracks = []
            for name in ["pingus-3", "goin_march", "sorcerer", "pingus-5"]:
                path = self.work / "sources" / f"{name}.wav"
                if not path.exists():
                    run(
                        "openmpt123",
                        "--quiet",
                        "--batch",
                        "--no-float",
                        "--samplerate",
                        SYNTH_RATE,
                        "--channels",
                        1,
                        "--end-time",
                        150,
                        "--force",
                        "-o",
                        path,
                        MUSIC / f"{name}.it",
                    )
                tracks.append(read_sound(path, rate))
            self.cache["music", rate] = tracks
        return self.cache["music", rate]


def background(kind, rng, n, rate, pools):
    """`n` samples of one kind of background, unit RMS."""
    if kind == "pink":
        return coloured_noise(rng, n, 1)
    if kind == "brown":
        return coloured_noise(rng, n, 2)
    if kind == "hum":
        t = np.arange(n) / rate
        hum = sum(
            a * np.sin(2 * np.pi * 50 * h * t + rng.uniform(0, 6.3))
            for h, a in [(1, 1.0), (2, 0.5), (3, 0.6), (5, 0.3), (7, 0.15), (9, 0.1)]
        )
        out = hum + 0.1 * coloured_noise(rng, n, 1)
    elif kind == "babble":
        sentences = pools.talk(rate)
        out = np.zeros(n)
        for _talker in range(4):
            at = int(rng.uniform(-2, 0) * rate)
            while at < n:
                s = sentences[rng.integers(len(sentences))]
                lo, hi = max(at, 0), min(at + len(s), n)
                if hi > lo:
                    out[lo:hi] += s[lo - at : hi - at]
                at += len(s) + int(rng.uniform(0.1, 0.8) * rate)
    else:
        tracks = pools.music(rate)
        out = np.zeros(n)
        at = 0
        while at < n:
            track = tracks[rng.integers(len(tracks))]
            start = rng.integers(0, len(track) // 2)
            piece = track[start : start + min(n - at, len(track) - start)]
            out[at : at + len(piece)] = piece
            at += len(piece)
    return out / np.sqrt(np.mean(out**2))


def level_envelope(kind, rng, n, rate):
    """The recording's gain over time: steps or ramps of up to ±10 dB."""
    db = np.zeros(n)
    at, level = 0, 0.0
    while at < n:
        length = int(rng.uniform(2, 8) * rate)
        target = rng.choice([-10.0, 0.0, 10.0]) if kind == "steps" else rng.uniform(-10, 10)
        piece = min(length, n - at)
        if kind == "steps":
            db[at : at + piece] = target
        else:
            db[at : at + piece] = level + (target - level) * np.arange(piece) / length
        level = target if kind == "steps" else db[at + piece - 1]
        at += piece
    return 10 ** (db / 20)


def make_recording(
    work,
    condition,
    kind_index,
    targets,
    look_alikes,
    pools,
    seed,
    plants=PLANTS_PER_RECORDING,
    backgrounds=BACKGROUNDS,
):
    key, _what, rate, snr, speeds, channel = condition
    kind = KINDS[kind_index][0]
    rng = np.random.default_rng(seed)
    # The schedule: plants 3 to 8 s apart, a look-alike in most gaps.
    events, at = [], int(rng.uniform(1, 3) * rate)
    for i in range(plants):
        speed = speeds[i % len(speeds)]
        sound = targets.speed(kind, rate, speed)
        events.append(("target", kind, at, sound, speed))
        at += len(sound) + int(rng.uniform(1.5, 4) * rate)
        if rng.uniform() < 0.75:
            name = look_alikes.names[rng.integers(len(look_alikes.names))]
            other = look_alikes.get(name, rate)
            events.append(("look-alike", name, at, other, 1.0))
            at += len(other)
        at += int(rng.uniform(1.5, 4) * rate)
    n = at + 2 * rate
    bg_kind = backgrounds[(kind_index + CONDITIONS.index(condition)) % len(backgrounds)]
    mix = background(bg_kind, rng, n, rate, pools)
    noise_power = np.mean(mix**2)
    truth = []
    for what, name, start, sound, speed in events:
        power = np.mean(sound**2)
        gain = np.sqrt(noise_power * 10 ** (snr / 10) / power)
        mix[start : start + len(sound)] += gain * sound
        truth.append(
            {
                "what": what,
                "kind": name,
                "start_seconds": start / rate,
                "seconds": len(sound) / rate,
                "speed": speed,
            }
        )
    if channel in ("steps", "ramps"):
        mix *= level_envelope(channel, rng, n, rate)
    # Each recording at its own level, well clear of clipping.
    mix *= 10 ** (rng.uniform(-14, -4) / 20) * 0.25 / max(1e-9, np.percentile(np.abs(mix), 99.99))
    folder = work / "recordings"
    folder.mkdir(exist_ok=True)
    plain = folder / f"{key}-{kind}.wav"
    write_wav(plain, mix, rate)
    path = plain
    if channel == "telephone":
        path = folder / f"{key}-{kind}.8k.wav"
        # Linear phase, its delay taken out by sox: the starts stay where they were
        # planted; the band-pass turns the waveform over (measure.TELEPHONE_NOTE).
        run("sox", "-V1", plain, "-e", "u-law", "-r", 8000, path, "sinc", "300-3400")
        plain.unlink()
    elif channel == "mp3":
        path = folder / f"{key}-{kind}.mp3"
        run("lame", "--quiet", "-b", 32, plain, path)
        # The codec's delay, as libsndfile decodes (the scanner's reader), moves every
        # start: measured once against the mix, and the truth moved with it.
        decoded = folder / f"{key}-{kind}.decoded.wav"
        run("sndfile-convert", "-pcm16", path, decoded)
        delay = codec_delay(plain, decoded)
        plain.unlink()
        for event in truth:
            event["start_seconds"] += delay
    return {
        "condition": key,
        "kind": kind,
        "background": bg_kind,
        "file": str(path),
        "seconds": n / rate,
        "events": truth,
    }


def codec_delay(original, decoded):
    """Seconds by which `decoded` lags `original` (both WAV), from their correlation."""

    def read(path):
        with wave.open(str(path), "rb") as w:
            return w.getframerate(), np.frombuffer(w.readframes(w.getnframes()), "<i2") / 32768

    rate, a = read(original)
    b = read_sound(decoded, rate)
    n = min(len(a), len(b), 30 * rate)
    size = 1 << (2 * n - 1).bit_length()
    c = np.fft.irfft(np.conj(np.fft.rfft(a[:n], size)) * np.fft.rfft(b[:n], size), size)
    # Lags of up to half a second either way (a filter's group delay may be either),
    # to a fraction of a sample by the parabola through the peak.
    lags = np.concatenate([c[-rate // 2 :], c[: rate // 2]])
    peak = int(np.argmax(lags))
    shift = 0.0
    if 0 < peak < len(lags) - 1:
        before, at, after = lags[peak - 1], lags[peak], lags[peak + 1]
        curvature = before - 2 * at + after
        shift = 0.5 * (before - after) / curvature if curvature < 0 else 0.0
    return (peak - rate // 2 + shift) / rate


class Sounds:
    """Sounds as mono float32 at a rate, trimmed, with speed changes, made once."""

    def __init__(self, files, trim):
        self.files = files
        self.names = list(files)
        self.trim = trim
        self.cache = {}

    def speed(self, name, rate, speed):
        if (name, rate, speed) not in self.cache:
            # sox's speed: pitch and tempo together, as a tape or a resampler without
            # correction plays a sound.
            effects = [] if speed == 1.0 else ["speed", speed, "rate", "-v", rate]
            sound = read_sound(self.files[name], rate, effects)
            self.cache[name, rate, speed] = trimmed(sound) if self.trim else sound
        return self.cache[name, rate, speed]

    def get(self, name, rate):
        return self.speed(name, rate, 1.0)


def build(work, only=None, kinds=None, plants=PLANTS_PER_RECORDING, backgrounds=BACKGROUNDS):
    """Makes the corpus in `work`. A smoke run restricts it to some conditions and kinds
    (keys), fewer plants and backgrounds; look-alikes are then the made-up ones only."""
    work.mkdir(parents=True, exist_ok=True)
    (work / "sources").mkdir(exist_ok=True)
    (work / "patterns").mkdir(exist_ok=True)
    pools = Pools(work)
    chosen = [k for k in KINDS if not kinds or k[0] in kinds]
    files = {key: source_file(work, key, source) for key, _w, source in chosen}
    # The patterns: each sound's file trimmed of its quiet ends at the file's own
    # rate (mono), which is what a planted sound starts with.
    patterns = {}
    for key, _what, _source in chosen:
        path = work / "patterns" / f"{key}.wav"
        rate = int(run("soxi", "-r", files[key]).stdout.decode().strip())
        write_wav(path, trimmed(read_sound(files[key], rate)), rate)
        patterns[key] = path
    targets = Sounds(patterns, trim=False)
    others = {
        key: source_file(work, key, source)
        for key, source in LOOK_ALIKES
        if not kinds or not isinstance(source, Path) and source[0] != "speak"
    }
    look_alikes = Sounds(others, trim=True)
    recordings = []
    for c, condition in enumerate(CONDITIONS):
        if only and condition[0] not in only:
            continue
        for k, kind in enumerate(KINDS):
            if kind in chosen:
                recordings.append(
                    make_recording(
                        work,
                        condition,
                        k,
                        targets,
                        look_alikes,
                        pools,
                        1000 * c + k,
                        plants,
                        backgrounds,
                    )
                )
    truth = {
        "kinds": [{"key": k, "what": w, "pattern": str(patterns[k])} for k, w, _s in chosen],
        "conditions": [
            {"key": c[0], "what": c[1], "rate": c[2]}
            for c in CONDITIONS
            if not only or c[0] in only
        ],
        "recordings": recordings,
    }
    (work / "truth.json").write_text(json.dumps(truth, indent=1))
    return truth


if __name__ == "__main__":
    import argparse

    parser = argparse.ArgumentParser()
    parser.add_argument("--work", type=Path, required=True)
    parser.add_argument("--only", nargs="*")
    args = parser.parse_args()
    build(args.work, args.only)
