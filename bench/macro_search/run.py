#!/usr/bin/env python3
"""How /MACRO? fares on the families of the generalisation benchmark.

For every family of the benchmark's manifest (bench/families/gather.py writes it into
~/.cache/varnoxel-families), the first MEMBERS members are compared with /MACRO?: the time of the run,
the number of candidates the search tried, the macro found and its score, next to the score of the
family's own start (its macro, or none) over the same PASLEN positions.

    run.py [--varnoxel build/varnoxel] [--members 10] [--runs 3] [--options "/OPER /FUNC"]

With --options the search and the family's own start both run in that mode, and a score is the fixed
bytes of the YARA rule the run writes (the strength line), as /MACRO? counts them in that mode.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time

PASLEN = 80


def run(varnoxel, files, options):
    started = time.perf_counter()
    done = subprocess.run([varnoxel, *files, *options], capture_output=True, cwd="/tmp")
    return time.perf_counter() - started, done.stdout.decode("latin-1")


def known_score(varnoxel, files, start, mode):
    """Agreeing positions among the first PASLEN with the family's own start options; in a mode, the
    fixed bytes of the rule written with them."""
    if not mode:
        _, out = run(varnoxel, files, [*start, f"/STOPB{PASLEN}", "/EXT", "/NOPAS", "/NOHEAD"])
        found = re.search(r"Found (\d+) equal bytes", out)
        return int(found.group(1)) if found else None
    with tempfile.TemporaryDirectory() as folder:
        rule = os.path.join(folder, "r.yar")
        _, out = run(varnoxel, files, [*start, *mode, f"/YARA{rule}", "/FIXED0", "/NOPAS", "/NOHEAD"])
    found = re.search(r"YARA rule written to .*?: (\d+) fixed byte", out)
    return int(found.group(1)) if found else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--varnoxel", default="build/varnoxel")
    parser.add_argument("--members", type=int, default=10)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--options", default="", help="the run's mode, such as \"/OPER /FUNC\"")
    parser.add_argument("--cache", default=os.path.expanduser("~/.cache/varnoxel-families"))
    args = parser.parse_args()
    manifest_path = os.path.join(args.cache, "manifest.json")
    if not os.path.exists(manifest_path):
        sys.exit(f"{manifest_path} is missing: run bench/families/gather.py (branch families) first")
    with open(manifest_path) as f:
        families = json.load(f)["families"]
    varnoxel = os.path.abspath(args.varnoxel)
    mode = args.options.split()
    print(f"{'family':20} {'kind':6} {'files':>5} {'time s':>7} {'tried':>6}  {'found':22} {'family start':18} verdict")
    worst = 0.0
    for name, family in families.items():
        files = family["members"][: args.members]
        start = [o for o in family["start"] if not o.startswith("/GOTO")]
        if family["start"] and not start:
            # A fixed position (GOTO) is no macro: the search runs from the entry instead.
            label = " ".join(family["start"]) + " (no macro)"
        else:
            label = " ".join(start) or "(none)"
        times = []
        out = ""
        for _ in range(args.runs):
            seconds, out = run(varnoxel, files, ["/MACRO?", *mode, "/EXT", "/NOPAS", "/NOHEAD"])
            times.append(seconds)
        best_time = min(times)
        worst = max(worst, best_time)
        tried = re.search(r"Macro search tried (\d+) candidates", out)
        found = re.search(r"Macro found: (\S+)(?: \((\d+) of (\d+) positions (?:agree|fixed)\))?", out)
        if not found:
            aborts_anyway = "Aborting" in run(varnoxel, files, ["/NOPAS", "/NOHEAD"])[1]
            text, score = "(aborted" + (", as without it)" if aborts_anyway else ")"), None
        elif found.group(1) == "none":
            text, score = "none", known_score(varnoxel, files, [], mode)
        else:
            text, score = found.group(1), int(found.group(2))
        theirs = known_score(varnoxel, files, start, mode)
        if score is None or theirs is None:
            verdict = "n/a"
        else:
            verdict = "as good" if score == theirs else ("better" if score > theirs else "WORSE")
        print(f"{name:20} {family['kind']:6} {len(files):5} {best_time:7.3f} {tried.group(1) if tried else '?':>6}  "
              f"{text + ' ' + str(score):22} {label + ' ' + str(theirs):18} {verdict}")
    print(f"slowest family: {worst:.3f} s (best of {args.runs} runs each)")


if __name__ == "__main__":
    main()
