"""The results of a run as one file: CSV, or JSON lines after a metadata record.

The rows are kelvarin-scan's occurrence rows with the recording's file first, in the
order the recordings were given and, within one, by start and then pattern.
"""

from __future__ import annotations

import csv
import io
import json

import kelvarin
from kelvarin._kelvarin import _seconds_text, _write_file_safely

CSV_COLUMNS = ["file", "pattern", "name", "start_seconds", "end_seconds", "value", "block"]


def format_of(output: str, chosen: str | None) -> str:
    if chosen:
        return chosen
    return "jsonl" if output.lower().endswith((".jsonl", ".ndjson")) else "csv"


def _csv(rows, meta) -> str:
    text = io.StringIO()
    writer = csv.writer(text, lineterminator="\n")
    writer.writerow(CSV_COLUMNS)
    for file, occurrence in rows:
        writer.writerow(
            [
                file,
                occurrence["pattern"],
                meta["patterns"][occurrence["pattern"] - 1]["name"],
                _seconds_text(occurrence["start"]),
                _seconds_text(occurrence["start"] + kelvarin.BLOCK_SAMPLES),
                occurrence["value"],
                occurrence["block"],
            ]
        )
    return text.getvalue()


def _json_lines(rows, meta) -> str:
    def text(value):
        return json.dumps(value, ensure_ascii=False)

    lines = [json.dumps({"metadata": meta}, ensure_ascii=False, separators=(",", ":"))]
    for file, occurrence in rows:
        pattern = occurrence["pattern"]
        # Seconds as kelvarin-scan writes them, to the millisecond.
        lines.append(
            f'{{"file":{text(file)},"pattern":{pattern},'
            f'"name":{text(meta["patterns"][pattern - 1]["name"])},'
            f'"start_seconds":{_seconds_text(occurrence["start"])},'
            f'"end_seconds":{_seconds_text(occurrence["start"] + kelvarin.BLOCK_SAMPLES)},'
            f'"value":{occurrence["value"]},"block":{occurrence["block"]}}}'
        )
    return "\n".join(lines) + "\n"


def write_results(output: str, output_format: str, rows, meta: dict) -> None:
    """rows: (file name, occurrence dict) in output order. Replaces the output whole."""
    text = _csv(rows, meta) if output_format == "csv" else _json_lines(rows, meta)
    _write_file_safely(output, text.encode("utf-8", "surrogateescape"), True)
