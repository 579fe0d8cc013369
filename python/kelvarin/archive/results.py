"""The results of a run as one file: CSV, or JSON lines after a metadata record.

The rows are kelvarin-scan's occurrence rows with the recording's file first, in the
order the recordings were given and, within one, by start and then pattern; the
module writes them as kelvarin-scan does, from the same table of columns.
"""

from __future__ import annotations

import json

from kelvarin._kelvarin import _occurrence_table, _output_formats, _write_file_safely

FORMATS = _output_formats(True)


def format_of(output: str, chosen: str | None) -> str:
    if chosen:
        return chosen
    return "jsonl" if output.lower().endswith((".jsonl", ".ndjson")) else "csv"


def write_results(output: str, output_format: str, rows, meta: dict) -> None:
    """rows: (file name, its sample rate, occurrence dict) in output order, the start at
    6144 Hz or, where the dict has "rate" and "end" (the spectrum method's), at that
    rate; `meta` holds printable text only. Replaces the output whole."""
    names = [p["name"] for p in meta["patterns"]]
    table = []
    for file, rate, o in rows:
        row = (file, o["pattern"], names[o["pattern"] - 1], o["start"], o["value"], o["block"], rate)
        if "end" in o:
            row += (o["rate"], o["end"] - o["start"])
        table.append(row)
    text = ""
    if output_format == "jsonl":
        text = json.dumps({"metadata": meta}, ensure_ascii=False, separators=(",", ":")) + "\n"
    text += _occurrence_table(output_format, table, True)
    _write_file_safely(output, text.encode("utf-8"), True)
