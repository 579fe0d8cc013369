"""kelvarin-archive: many recordings scanned for the same patterns on a Dask cluster.

Each recording is one task, or one task per segment of a long recording
(--segment-hours); the workers score blocks, this process finds the occurrences,
records each finished recording in a journal beside the output (so a run can be
resumed) and writes the results as one CSV or JSON-lines file.
"""
