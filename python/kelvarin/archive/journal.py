"""The journal of a run: one JSON line for each recording finished, with its occurrences.

It lies beside the output (OUTPUT.journal). Its first line says which patterns and
thresholds the run uses; every later line is appended and synced before the next
recording is taken as done, so after a crash, a killed client or a lost machine the
journal holds every recording finished and nothing half. A line cut short by a crash
is dropped when the journal is opened again. A resumed run reads it and skips the
recordings it holds, unless their files have changed since.
"""

from __future__ import annotations

import json
import os

FORMAT = "kelvarin-archive journal 1"


class JournalError(Exception):
    """A journal that cannot be used; the message is for the user."""


def journal_path(output: str) -> str:
    return output + ".journal"


def _line(record: dict) -> bytes:
    return (json.dumps(record, separators=(",", ":")) + "\n").encode("utf-8", "surrogateescape")


def _sync_directory(path: str) -> None:
    directory = os.open(os.path.dirname(os.path.abspath(path)), os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(directory)
    finally:
        os.close(directory)


def file_identity(path: str) -> dict:
    """What tells whether a recording's file is still the one that was scanned."""
    status = os.stat(path)
    return {"size": status.st_size, "mtime_ns": status.st_mtime_ns}


class Journal:
    def __init__(self, path: str, descriptor: int, entries: dict[str, dict]):
        self.path = path
        self._descriptor = descriptor
        self.entries = entries  # by absolute path; the last line of a path counts

    @classmethod
    def create(cls, path: str, header: dict) -> Journal:
        flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_APPEND | os.O_NOFOLLOW | os.O_CLOEXEC
        try:
            descriptor = os.open(path, flags, 0o666)
        except FileExistsError:
            raise JournalError(f"'{path}' appeared meanwhile; is another run writing it?") from None
        except OSError as error:
            raise JournalError(f"cannot create the journal '{path}': {error.strerror}") from None
        journal = cls(path, descriptor, {})
        journal._append({"journal": FORMAT, **header})
        _sync_directory(path)
        return journal

    @classmethod
    def resume(cls, path: str, header: dict) -> Journal:
        """Opens the journal of an earlier run with the same header for appending."""
        try:
            descriptor = os.open(path, os.O_RDWR | os.O_APPEND | os.O_NOFOLLOW | os.O_CLOEXEC)
        except OSError as error:
            raise JournalError(f"cannot open the journal '{path}': {error.strerror}") from None
        try:
            with os.fdopen(os.dup(descriptor), "rb") as file:
                data = file.read()
            # A crash while appending leaves at most one line without its end.
            whole = data[: data.rfind(b"\n") + 1]
            if len(whole) != len(data):
                os.ftruncate(descriptor, len(whole))
                os.fsync(descriptor)
            lines = whole.decode("utf-8", "surrogateescape").splitlines()
            try:
                records = [json.loads(line) for line in lines]
            except ValueError:
                raise JournalError(f"'{path}' is not a journal of kelvarin-archive") from None
            if (
                not records
                or not isinstance(records[0], dict)
                or records[0].get("journal") != FORMAT
            ):
                raise JournalError(f"'{path}' is not a journal of kelvarin-archive")
            if {k: v for k, v in records[0].items() if k != "journal"} != header:
                raise JournalError(
                    f"'{path}' belongs to a run with other patterns, names or thresholds "
                    "(or another version of kelvarin); --force starts over"
                )
            entries = {record["path"]: record for record in records[1:]}
        except BaseException:
            os.close(descriptor)
            raise
        return cls(path, descriptor, entries)

    def finished(self, path: str) -> dict | None:
        """The entry of a recording finished before, if its file has not changed since."""
        entry = self.entries.get(path)
        if entry is None:
            return None
        try:
            identity = file_identity(path)
        except OSError:
            return None
        return entry if all(entry.get(k) == v for k, v in identity.items()) else None

    def add(self, entry: dict) -> None:
        self._append(entry)
        self.entries[entry["path"]] = entry

    def _append(self, record: dict) -> None:
        line = _line(record)
        written = 0
        try:
            while written < len(line):
                written += os.write(self._descriptor, line[written:])
            os.fsync(self._descriptor)
        except OSError as error:
            raise JournalError(
                f"cannot write the journal '{self.path}': {error.strerror}"
            ) from None

    def close(self) -> None:
        if self._descriptor >= 0:
            os.close(self._descriptor)
            self._descriptor = -1
