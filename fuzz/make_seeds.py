#!/usr/bin/python3
"""Writes the seed corpus of the fuzz targets: small valid inputs of each kind
and a few broken ones, so that the fuzzer starts from the formats it is to
break. Usage: make_seeds.py DIRECTORY (one folder per target beneath it)."""

import io
import math
import struct
import sys
import wave
from pathlib import Path


def tone(count, rate, hz=440.0):
    return [math.sin(2 * math.pi * hz * i / rate) for i in range(count)]


def wav(rate, channels, width, samples):
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(rate)
        frames = bytearray()
        for value in samples:
            for _ in range(channels):
                if width == 1:
                    frames += struct.pack("<B", int(128 + 100 * value))
                else:
                    frames += struct.pack("<h", int(20000 * value))
        w.writeframes(bytes(frames))
    return out.getvalue()


def float_wav(rate, samples):
    data = b"".join(struct.pack("<f", 0.5 * v) for v in samples)
    fmt = struct.pack("<HHIIHH", 3, 1, rate, rate * 4, 4, 32)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
    body += b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def au(rate, samples):
    data = b"".join(struct.pack(">h", int(20000 * v)) for v in samples)
    return struct.pack(">4sIIIII", b".snd", 24, len(data), 3, rate, 1) + data


def extended(value):
    """An IEEE 754 80-bit float, as AIFF gives its sample rate."""
    exponent = int(math.floor(math.log2(value)))
    mantissa = int(value / 2**exponent * 2**63)
    return struct.pack(">HQ", exponent + 16383, mantissa)


def aiff(rate, samples):
    data = b"".join(struct.pack(">h", int(20000 * v)) for v in samples)
    comm = struct.pack(">hIh", 1, len(samples), 16) + extended(rate)
    ssnd = struct.pack(">II", 0, 0) + data
    body = b"AIFF" + b"COMM" + struct.pack(">I", len(comm)) + comm
    body += b"SSND" + struct.pack(">I", len(ssnd)) + ssnd
    return b"FORM" + struct.pack(">I", len(body)) + body


def audio_seeds():
    card = wav(6144, 1, 1, tone(18432, 6144))
    seeds = {
        "card-format.wav": card,
        "pattern-short.wav": card[: 44 + 1000],
        "pcm16-stereo-44100.wav": wav(44100, 2, 2, tone(4410, 44100)),
        "pcm16-mono-8000.wav": wav(8000, 1, 2, tone(800, 8000)),
        "float-22050.wav": float_wav(22050, tone(2205, 22050)),
        "sun.au": au(11025, tone(1102, 11025)),
        "apple.aiff": aiff(16000, tone(1600, 16000)),
        "empty.wav": wav(6144, 1, 1, []),
        "huge-data-size.wav": card[:40] + struct.pack("<I", 0xFFFFFFF0) + card[44:200],
        "zero-rate.wav": card[:24] + struct.pack("<II", 0, 0) + card[32:300],
        "text.txt": b"not a sound file\n",
    }
    return seeds


def key_script_seeds():
    return {
        "menu.keys": b"# start, then the menu\nwait 5\nkey Enter\nwait 0.5\nscreen after.txt\n",
        "typing.keys": b"wait 1\ntype Hello, World!\npress Shift\nkey a\nrelease Shift\n",
        "all-keys.keys": b"\n".join(
            b"key " + k
            for k in b"Enter Esc Up Down Left Right PgUp PgDn Home End Ins Del Backspace "
            b"Tab Space Shift Ctrl Alt F1 F12 a Z 7 ~".split()
        ),
        "picture.keys": b"wait 0.25\npicture shots/menu.png\nwait 1e-3\r\n",
        "mistake.keys": b"wait 1\nkey Enterr\n",
        "escapes.keys": b"key \x1b[2J\ntype caf\xc3\xa9\n",
    }


def command_line_seeds():
    def args(*parts):
        return b"\0".join(p.encode() for p in parts)

    return {
        "headless": args("--frontend", "headless", "--clock", "virtual", "--keys", "/dev/null"),
        "start-time": args("--clock", "virtual", "--start-time", "1998-05-04 09:30:00"),
        "card": args("--sb-port", "260", "--sb-irq", "10", "--sb-dma", "3",
                     "--dsp-version", "4.05"),
        "no-card": args("--sb-port", "none", "--no-mmx", "--kernel", "plain"),
        "inputs": args("--cd", "demo.wav", "--mic", "device:NAME", "--line-in", "silence",
                       "--output", "out.wav", "--audio-stats"),
        "equals": args("--frontend=window", "--clock=real", "--screen-at-exit=end.txt"),
        "help": args("--help"),
        "bad": args("--dsp-version", "3.x", "--start-time", "2001-02-30 00:00:00"),
    }


def dos_paths_seeds():
    # One byte for the resolution, then calls: an operation byte, a handle
    # byte and, for the calls that take them, zero-terminated names.
    def call(op, handle=5, *names):
        return bytes([op, handle]) + b"".join(n.encode() + b"\0" for n in names)

    create, open_, close, write, read, seek, mkdir, remove, rename = range(9)
    record = (call(create, 5, "pattern2.wav") + call(write | 0xF8, 5) + call(close, 5)
              + call(open_, 5, "PATTERN2.WAV") + call(read, 5) + call(close, 5))
    log = (call(mkdir, 5, "check1") + call(create, 5, "check1\\03070905.wav")
           + call(write | 0x40, 5) + call(close, 5) + call(open_ | 0x10, 5, "listing.lst")
           + call(seek | 0x20, 5) + b"\0" + call(write | 0x10, 5) + call(close, 5))
    links = (call(create, 5, "victim.wav") + call(open_ | 0x10, 5, "out\\victim.txt")
             + call(create, 6, "in\\up.wav") + call(open_, 7, "sub\\deep\\away\\log.txt")
             + call(mkdir, 5, "check2\\x") + call(open_, 5, "fifo.wav")
             + call(create, 5, "ro.wav") + call(remove, 5, "loop.wav")
             + call(rename, 5, "pattern1.wav", "abs.wav"))
    return {
        "record": b"\0" + record,
        "record-walk": b"\1" + record,
        "log": b"\0" + log,
        "links": b"\0" + links,
        "links-walk": b"\1" + links,
    }


def tool_patterns_seeds():
    # First byte even: the rest is a pattern file; odd: --name and --threshold values.
    def options(files, names=(), settings=()):
        out = b"\0".join(f.encode() for f in files)
        if names:
            out += b"\1" + b"\0".join(n.encode() for n in names)
        if settings:
            out += b"\2" + b"\0".join(t.encode() for t in settings)
        return b"\1" + out

    seeds = {"file-" + name: b"\0" + data for name, data in audio_seeds().items()}
    seeds.update({
        "names": options(["bell.wav", "dir/alarm.flac"], ["door"], ["30", "alarm=40"]),
        "equals-in-name": options(["a=b.wav"], [], ["a=b=12"]),
        "bad-threshold": options(["x.wav", "y.wav"], ["same", "same"], ["100", "nobody=3"]),
    })
    return seeds


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    top = Path(sys.argv[1])
    for target, seeds in (
        ("audio_file", audio_seeds()),
        ("key_script", key_script_seeds()),
        ("command_line", command_line_seeds()),
        ("dos_paths", dos_paths_seeds()),
        ("tool_patterns", tool_patterns_seeds()),
    ):
        folder = top / target
        folder.mkdir(parents=True, exist_ok=True)
        for name, data in seeds.items():
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
