#!/usr/bin/env python3
"""The times of a Google Benchmark or hyperfine JSON output as `key=value` lines, the form
the bench scripts print for bench/run-all when VANTIQUERY_BENCH_KV=1.

usage: json_figures.py google|hyperfine FILE [PREFIX]

For every benchmark (Google Benchmark: its repetitions, the iteration runs of
--benchmark_out, whatever --benchmark_display_aggregates_only says) or command
(hyperfine: its timed runs), prints

    PREFIX<name>.median_us=...   PREFIX<name>.min_us=...   PREFIX<name>.max_us=...
    PREFIX<name>.runs=...

with the wall-clock time of one iteration (one run of the command) in microseconds. A
name is the benchmark's name with its arguments, or hyperfine's name of the command with every run of
characters other than letters, digits and "_" made one "_".
"""
import json
import re
import statistics
import sys

TO_MICROSECONDS = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}


def google_times(document):
    times = {}
    for run in document["benchmarks"]:
        if run.get("run_type", "iteration") != "iteration" or run.get("error_occurred"):
            continue
        # The name without the settings Google Benchmark adds to it (iterations:20,
        # repeats:5, real_time), with the arguments (BM_X/1024).
        name = "/".join(part for part in run.get("run_name", run["name"]).split("/")
                        if ":" not in part and not part.endswith("_time"))
        times.setdefault(name, []).append(run["real_time"] * TO_MICROSECONDS[run["time_unit"]])
    return times


def hyperfine_times(document):
    return {result["command"]: [t * 1e6 for t in result["times"]]
            for result in document["results"]}


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("google", "hyperfine"):
        sys.exit(__doc__)
    with open(sys.argv[2]) as f:
        document = json.load(f)
    prefix = sys.argv[3] if len(sys.argv) > 3 else ""
    times = google_times(document) if sys.argv[1] == "google" else hyperfine_times(document)
    for name, values in times.items():
        key = prefix + re.sub(r"[^A-Za-z0-9_]+", "_", name).strip("_")
        print("%s.median_us=%.1f" % (key, statistics.median(values)))
        print("%s.min_us=%.1f" % (key, min(values)))
        print("%s.max_us=%.1f" % (key, max(values)))
        print("%s.runs=%d" % (key, len(values)))


if __name__ == "__main__":
    main()
