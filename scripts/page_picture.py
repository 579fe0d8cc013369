#!/usr/bin/python3
"""The README's picture of kelvarin-listen's page (docs/listen-page.png), made by
scripts/make-pictures.sh: the demo recording played to the listener's standard input
at the real pace, then two blocks of quiet so that its last sound is final, and the
page in headless Chromium once it shows every occurrence.

    page_picture.py KELVARIN_LISTEN RECORDING.wav OUTPUT.png PATTERN...

Run in the folder the patterns are named from; the matches are saved there.
"""

import json
import re
import subprocess
import sys
import time
import wave

from chromium_page import ChromiumPage

BLOCK = 18432
PIECE = 1536  # a quarter of a second at 6144 Hz


def main():
    listen, recording, output, *patterns = sys.argv[1:]
    with wave.open(recording) as sound:
        if (sound.getframerate(), sound.getnchannels(), sound.getsampwidth()) != (6144, 1, 1):
            sys.exit(f"page_picture: {recording} is not 6144 Hz 8-bit mono")
        samples = sound.readframes(sound.getnframes()) + bytes([128]) * (2 * BLOCK)
    with open("errors.txt", "wb") as errors:
        listener = subprocess.Popen(
            [listen, *patterns, "--input", "-", "--raw", "u8:6144:1", "--events",
             "events.jsonl", "--save-matches", "matches", "--http", "127.0.0.1:0"],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=errors)
    try:
        url = None
        while url is None:
            if listener.poll() is not None:
                sys.exit(f"page_picture: the listener ended: {open('errors.txt').read()}")
            found = re.search(r"the page is at (\S+)", open("errors.txt").read())
            url = found and found.group(1)
            time.sleep(0.05)
        with ChromiumPage(width=1200, height=820) as browser:
            browser.open(url)
            start = time.monotonic()
            for at in range(0, len(samples), PIECE):
                listener.stdin.write(samples[at:at + PIECE])
                listener.stdin.flush()
                time.sleep(max(0.0, start + (at + PIECE) / 6144 - time.monotonic()))
            time.sleep(1)  # the last occurrence, final at the end of the quiet
            with open("events.jsonl") as lines:
                found = sum(json.loads(line)["event"] == "occurrence" for line in lines)
            browser.wait_for(
                f"document.querySelectorAll('#occurrences tbody tr[data-shown-at]').length "
                f"=== {found}", timeout=10)
            time.sleep(0.5)
            browser.screenshot(output)
    finally:
        listener.stdin.close()
        listener.wait(timeout=20)


if __name__ == "__main__":
    main()
