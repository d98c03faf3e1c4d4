#!/usr/bin/env python3
"""Runs the commands of one benchmark case in turn, round after round, so that
a change in the machine's load falls on every command alike; writes the median
wall time and the median peak memory of each command as JSON.

  alternate.py OUTPUT RUNS LABEL COMMAND [LABEL COMMAND ...]

Each command runs through sh -c (for its redirections); a command that begins
with `exec` is measured as the program itself. One round before the measured
ones warms the caches and is not counted. The files named in the environment
variable ALTERNATE_REMOVE (separated by spaces) are removed before every
command, outside the time measured: a command that writes hundreds of
megabytes would otherwise also be timed freeing the last round's output.
"""
import json
import os
import statistics
import subprocess
import sys
import time


def remove_outputs():
    for name in os.environ.get("ALTERNATE_REMOVE", "").split():
        if os.path.exists(name):
            os.remove(name)


def run_once(command):
    # GNU time reports the peak memory of the command alone: a child forked
    # from this script would count the script's own memory from before its exec.
    peak_file = "alternate.%d.peak" % os.getpid()
    remove_outputs()
    start = time.perf_counter()
    process = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak_file, "sh", "-c", command])
    elapsed = time.perf_counter() - start
    if process.returncode >= 100:  # 1: the files differ (cmp); 100 and up: a failed run
        sys.exit("command failed with %d: %s" % (process.returncode, command))
    with open(peak_file) as f:
        peak = int(f.read().split()[-1])
    os.remove(peak_file)
    return elapsed, peak  # KiB


def main(output, runs, pairs):
    labels, commands = pairs[0::2], pairs[1::2]
    times = {label: [] for label in labels}
    memory = {label: [] for label in labels}
    for round_number in range(runs + 1):
        for label, command in zip(labels, commands):
            elapsed, peak = run_once(command)
            if round_number > 0:
                times[label].append(elapsed)
                memory[label].append(peak)
    result = {label: {"median": statistics.median(times[label]), "times": times[label],
                      "peak_kib": statistics.median(memory[label])} for label in labels}
    with open(output, "w") as f:
        json.dump(result, f, indent=1)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), sys.argv[3:])
