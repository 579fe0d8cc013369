"""The run's progress as one line on standard error: redrawn in place on a terminal,
a line now and then otherwise (a log), and a summary at the end.

The sound done counts every task finished, not only whole recordings, against what
the recordings' headers announce; the time left is what remains at this run's speed.
"""

from __future__ import annotations

import sys
import time

REDRAW_SECONDS = 0.25
LOG_SECONDS = 30.0


def clock(seconds: float) -> str:
    seconds = int(seconds)
    return f"{seconds // 3600}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"


class Progress:
    def __init__(
        self,
        total: int,
        done_before: int,
        quiet: bool,
        stream=sys.stderr,
        show_progress: bool = True,
    ):
        self.total = total
        self.done = done_before
        self.done_before = done_before
        self.hours = 0.0  # scanned in this run, task by task
        self.total_hours = 0.0  # what this run's recordings announce
        self.occurrences = 0
        self.failed = 0
        self._quiet = quiet
        self._show_progress = show_progress  # the line; the summary is the quiet flag's
        self._stream = stream
        self._terminal = stream.isatty()
        self._start = time.monotonic()
        self._shown = self._start
        self._line_open = False

    def elapsed(self) -> float:
        return time.monotonic() - self._start

    def speed(self) -> float:
        """Sound scanned in this run per wall time."""
        return self.hours * 3600 / max(self.elapsed(), 1e-9)

    def left(self) -> float | None:
        """Seconds until the sound announced is done at this run's speed, once known."""
        if not self.hours:
            return None
        return max(0.0, self.total_hours - self.hours) * 3600 / self.speed()

    def line(self) -> str:
        text = f"kelvarin-archive: {self.hours:.1f} of {self.total_hours:.1f} h of sound"
        text += f" ({self.done} of {self.total} recordings"
        if self.done_before:
            text += f", {self.done_before} done before"
        text += ")"
        if self.hours:
            text += f", {self.speed():,.0f} x real time"
        text += f", {self.occurrences} occurrences"
        if self.failed:
            text += f", {self.failed} failed"
        text += f", {clock(self.elapsed())}"
        left = self.left()
        return text + (f", {clock(left + 0.999)} left" if left is not None else "")

    def update(self, force: bool = False) -> None:
        if self._quiet or not self._show_progress:
            return
        now = time.monotonic()
        every = REDRAW_SECONDS if self._terminal else LOG_SECONDS
        if not force and now - self._shown < every:
            return
        self._shown = now
        if self._terminal:
            self._stream.write("\r" + self.line() + "\x1b[K")
            self._line_open = True
        else:
            self._stream.write(self.line() + "\n")
        self._stream.flush()

    def message(self, text: str) -> None:
        """A message of its own, on a line of its own, even while progress is drawn."""
        if self._line_open:
            self._stream.write("\r\x1b[K")
            self._line_open = False
        self._stream.write(f"kelvarin-archive: {text}\n")
        self._stream.flush()

    def note(self, text: str) -> None:
        """A message that --quiet leaves out."""
        if not self._quiet:
            self.message(text)

    def end(self, summary: str) -> None:
        self.note(summary)
