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
    hint = ""
    if entry != entry.strip() and os.path.exists(entry.strip()):
        hint = f" ('{entry.strip()}' does: names are taken with their spaces)"
    raise InputError(f"'{entry}' does not exist{hint}")


def manifest_names(data: bytes) -> list[str]:
    """The names a manifest lists. One a line, taken as it stands apart from the line
    ending (a trailing CR too): spaces, a leading # and anything else are part of it. A
    line that is empty or only spaces and tabs is skipped, and so is a comment: a line
    that is # alone or # and a space or tab, then anything. Any name can be written as
    ./NAME (a file whose name begins with '# ' or is all spaces). A manifest with a NUL
    (find -print0, for names with a line feed in them) lists names ended by NULs,
    every one taken exactly."""
    text = data.decode("utf-8", "surrogateescape")
    if "\0" in text:
        return [name for name in text.split("\0") if name]
    names = []
    for line in text.split("\n"):
        name = line[:-1] if line.endswith("\r") else line
        if not name.strip(" \t"):
            continue
        if name == "#" or name.startswith(("# ", "#\t")):
            continue
        names.append(name)
    return names


def _manifest_entries(manifest: str) -> list[str]:
    """The files, directories and globs a manifest lists (see manifest_names); relative
    ones from the manifest's own directory (from here for -)."""
    try:
        if manifest == "-":
            data, base = sys.stdin.buffer.read(), ""
        else:
            with open(manifest, "rb") as file:
                data, base = file.read(), os.path.dirname(manifest)
    except OSError as error:
        raise InputError(f"cannot read the manifest '{manifest}': {error.strerror}") from None
    return [os.path.join(base, name) for name in manifest_names(data)]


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
