#!/usr/bin/env python3
"""The clean set's cost (not a test).

1. /CLEAN over a system folder against `yara -r` with the rule the same run
   writes, over the same folder: median wall time of a few runs each, after a
   warm-up round that brings the folder into the page cache for both.
2. /CLEAN over 10,000 and 100,000 small generated files: peak RSS (wait4), to
   show that memory does not grow with the number of files.

Usage: bench/clean_set/run.py --varnoxel build/varnoxel [--folder /usr/lib] [--runs 3]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

SHARED = bytes.fromhex("b8004ccd2190fc") + b"ABCDEFGHIJKLMNOPQRSTUVWXY"


def run(argv, cwd):
    """Wall time, peak RSS in KiB and the output of one run."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return time.monotonic() - start, usage.ru_maxrss, out.decode("utf-8", "replace")


def median_time(argv, cwd, runs):
    run(argv, cwd)  # warm-up: the folder in the page cache
    return statistics.median(run(argv, cwd)[0] for _ in range(runs))


def clean_argv(varnoxel, folder, rule=None):
    argv = [varnoxel, "/NOCFG", "/NOHEAD", "/NOCON", "/NOPAS", "/CLEAN" + folder]
    if rule:
        argv += ["/YARA" + rule]
    return argv + ["A.COM", "B.COM"]


def clean_line(out):
    return next((line.strip() for line in out.splitlines() if "Clean files:" in line), "?")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--varnoxel", required=True)
    parser.add_argument("--folder", default="/usr/lib")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--counts", default="10000,100000")
    args = parser.parse_args()
    varnoxel = os.path.realpath(args.varnoxel)
    work = tempfile.mkdtemp(prefix="vnx_cleanset_bench_")
    try:
        with open(os.path.join(work, "A.COM"), "wb") as f:
            f.write(SHARED + b"\x01")
        with open(os.path.join(work, "B.COM"), "wb") as f:
            f.write(SHARED + b"\x02")
        # The rule: a COM rule, so that every file of the folder that is no MZ
        # file is of the run's kind and decided in full (the dearer case).
        subprocess.run(clean_argv(varnoxel, work + "/none*", "rule.yar"), cwd=work, check=False,
                       stdout=subprocess.DEVNULL)
        rule = os.path.join(work, "rule.yar")
        assert os.path.exists(rule), "no rule written"

        print(f"## /CLEAN over {args.folder} against yara -r ({os.cpu_count()} cores, median of {args.runs})")
        _, _, out = run(clean_argv(varnoxel, args.folder), work)
        print(clean_line(out))
        ours = median_time(clean_argv(varnoxel, args.folder), work, args.runs)
        yara = ["yara", "-r", "-N", rule, args.folder] if shutil.which("yara") else None
        theirs = median_time(yara, work, args.runs) if yara else float("nan")
        print("| | wall time (s) |")
        print("|---|---|")
        print(f"| varnoxel /CLEAN | {ours:.2f} |")
        print(f"| yara -r -N with the rule | {theirs:.2f} |")
        print(f"| ratio | {theirs / ours:.1f} |")
        print()

        print("## Peak memory against the number of files")
        print("| files | wall time (s) | peak RSS (MiB) |")
        print("|---|---|---|")
        for count in (int(n) for n in args.counts.split(",")):
            folder = os.path.join(work, f"small{count}")
            for n in range(count):
                sub = os.path.join(folder, f"d{n // 1000:03}")
                if n % 1000 == 0:
                    os.makedirs(sub)
                with open(os.path.join(sub, f"f{n:06}.com"), "wb") as f:
                    f.write(SHARED[:8] + n.to_bytes(4, "little") * 8)
            seconds, rss, out = run(clean_argv(varnoxel, folder), work)
            print(f"| {count:,} | {seconds:.2f} | {rss / 1024:.1f} |   ({clean_line(out)})")
            shutil.rmtree(folder)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
