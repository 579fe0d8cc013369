"""The recordings of a run: files, directories, globs and manifests, in order, each once."""

from __future__ import annotations

import glob
import os
import sys
from dataclasses import dataclass

# What a directory is searched for: the extensions of the formats the audio-file
# library reads. A file named on its own is taken whatever its name.
AUDIO_SUFFIXES = frozenset(
    ".aif .aifc .aiff .au .avr .caf .flac .htk .ircam .mat .mp3 .mpc .nist .oga .ogg .opus "
    ".paf .pvf .rf64 .sd2 .sf .snd .sph .svx .voc .w64 .wav .wave .wve .xi".split()
)


class InputError(Exception):
    """Recordings that cannot be listed; the message is for the user."""


@dataclass(frozen=True)
class Recording:
    name: str  # as given or found: the results' file column
    path: str  # absolute, as the workers open it


def _directory_files(directory: str) -> list[str]:
    """The sound files below the directory, in the order of their paths."""
    found = []
    for root, dirs, files in os.walk(directory):
        # Hidden entries (.Trash, editors' and our own temporary files) are not recordings.
        dirs[:] = [d for d in dirs if not d.startswith(".")]
        for name in files:
            if not name.startswith(".") and os.path.splitext(name)[1].lower() in AUDIO_SUFFIXES:
                found.append(os.path.join(root, name))
    return sorted(found, key=lambda path: os.path.relpath(path, directory).split(os.sep))


def _expand(entry: str) -> list[str]:
    if os.path.isdir(entry):
        return _directory_files(entry)
    if os.path.exists(entry):
        return [entry]
    if glob.has_magic(entry):
        matches = sorted(glob.glob(entry, recursive=True))
        if not matches:
            raise InputError(f"no file matches '{entry}'")
        files = []
        for match in matches:
            files.extend(_directory_files(match) if os.path.isdir(match) else [match])
        return files
    raise InputError(f"'{entry}' does not exist")


def _manifest_entries(manifest: str) -> list[str]:
    """One file, directory or glob a line; blank lines and lines starting with # are skipped.
    Relative entries are taken from the manifest's own directory (from here for -)."""
    try:
        if manifest == "-":
            lines, base = sys.stdin.read().splitlines(), ""
        else:
            with open(manifest, encoding="utf-8", errors="surrogateescape") as file:
                lines, base = file.read().splitlines(), os.path.dirname(manifest)
    except OSError as error:
        raise InputError(f"cannot read the manifest '{manifest}': {error.strerror}") from None
    entries = []
    for line in lines:
        entry = line.strip()
        if entry and not entry.startswith("#"):
            entries.append(os.path.join(base, entry))
    return entries


def list_recordings(arguments: list[str], manifests: list[str]) -> list[Recording]:
    """The recordings named by the arguments and manifests, in their order, each file once
    (however it is spelled), every entry checked before anything is scanned."""
    entries = list(arguments)
    for manifest in manifests:
        entries.extend(_manifest_entries(manifest))
    recordings, seen = [], set()
    for entry in entries:
        for name in _expand(entry):
            real = os.path.realpath(name)
            if real not in seen:
                seen.add(real)
                recordings.append(Recording(name=name, path=os.path.abspath(name)))
    if not recordings:
        raise InputError("no recordings to scan")
    return recordings
