"""kelvarin-archive: many recordings scanned for the same patterns on a Dask cluster.

Each hour of a recording (--segment-hours) is at most one task, which reads only its
stretch of the file, and the last tasks of a run are shorter; the workers score
blocks, this process finds the occurrences, records each finished recording in a
journal beside the output (so a run can be resumed) and writes the results as one
CSV or JSON-lines file.
"""
