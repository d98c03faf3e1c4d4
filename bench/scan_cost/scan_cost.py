#!/usr/bin/env python3
"""Scan cost of the generated YARA rules against plain rules of the same hex strings.

For each rule shape the program compares a few real files and writes its rule; the
plain rule holds the same hex strings (shown in the generated rule's comment) with
the condition "all of them". Both are run by yara on one thread over the whole corpus,
in alternation (so a change of the machine's load falls on both), and each run's CPU
time (user and system, the scanner's own work) is taken; the ratio is of the medians.
Also times the writing of a rule for a 200-step macro.
Usage: scan_cost.py VARNOXEL CORPUS_ROOT RUNS
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

WINE = "libwine/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
FONTS = "fonts-wine/usr/share/wine/fonts"
GRUB = "grub-pc-bin/usr/lib/grub/i386-pc"
EXES = [f"{WINE}/{n}" for n in ("notepad.exe", "regedit.exe", "wordpad.exe")]
BOOT = [f"{GRUB}/boot.img", f"{GRUB}/boot_hybrid.img"]
FONT_FILES = [f"{FONTS}/{n}" for n in ("coure.fon", "couree.fon", "coureg.fon")]

# name, the program's options, the compared files
SHAPES = [
    ("COM entry", ["/PASLEN64"], BOOT),
    ("COM j", ["/MACROj", "/PASLEN64"], BOOT),
    ("COM SETIP j", ["/SETIP382", "/MACROj", "/PASLEN64"], BOOT),
    ("COM END", ["/END66"], BOOT),
    ("COM BIT", ["/BIT", "/PASLEN32"], [f"{GRUB}/boot.img", f"{GRUB}/diskboot.img"]),
    ("DOS entry (NONE)", ["/NONE", "/PASLEN64"], EXES),
    ("DOS END (NONE)", ["/NONE", "/END32"], EXES),
    ("NE GOTO", ["/GOTO64", "/PASLEN64"], FONT_FILES),
    ("NE END", ["/END32"], FONT_FILES),
    ("PE entry", ["/PASLEN64"], EXES),
    ("PE k", ["/MACRO12k", "/PASLEN64"], EXES),
    ("PE GOTO", ["/GOTO128", "/PASLEN64"], EXES),
    ("PE END", ["/END64"], EXES),
]


def run(args, **kw):
    return subprocess.run(args, capture_output=True, **kw)


def plain_rule(generated):
    """The hex strings of the generated rule's comment, searched anywhere."""
    strings, current = [], None
    for line in generated.splitlines():
        start = re.match(r"^//   -?\d+: (\{.*)$", line)
        if start:
            current = start.group(1)
        elif current is not None and line.startswith("//   "):
            current += " " + line[2:].strip()
        else:
            continue
        if current.endswith("}"):
            strings.append(current)
            current = None
    body = "\n".join(f"        $s{n} = {s}" for n, s in enumerate(strings))
    return f"rule plain\n{{\n    strings:\n{body}\n    condition:\n        all of them\n}}\n"


def cpu_seconds(args):
    """The CPU time (user and system) of one run of a command, its output discarded."""
    with subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) as child:
        _, _, usage = os.wait4(child.pid, 0)
        child.returncode = 0
    return usage.ru_utime + usage.ru_stime


def median_cpu_seconds(commands, runs):
    """Median CPU time of each command, the commands run in turn after one warm-up round."""
    times = [[] for _ in commands]
    for round_number in range(runs + 1):
        for index, args in enumerate(commands):
            seconds = cpu_seconds(args)
            if round_number > 0:
                times[index].append(seconds)
    return [statistics.median(t) for t in times]


def main():
    binary, root, runs = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    work = tempfile.mkdtemp(prefix="vnx-scan-cost-")
    corpus = os.path.join(work, "corpus.txt")
    count = 0
    with open(corpus, "w") as out:
        for top, _, names in os.walk(root):
            for name in sorted(names):
                path = os.path.join(top, name)
                if os.path.isfile(path) and not os.path.islink(path):
                    out.write(path + "\n")
                    count += 1
    print(f"corpus: {count} files under {root}; yara {run(['yara', '--version']).stdout.decode().strip()}, "
          f"one thread; CPU time, median of {runs} alternating runs\n")
    rows = []
    for index, (name, options, files) in enumerate(SHAPES):
        group = os.path.join(work, f"g{index}")
        os.makedirs(group)
        for path in files:
            shutil.copy(os.path.join(root, path), group)
        names = [os.path.basename(p) for p in files]
        made = run([binary, "/NOCFG", "/NOHEAD", "/NOCON", *options, "/YARAgen.yar", *names], cwd=group)
        rule = os.path.join(group, "gen.yar")
        if not os.path.exists(rule):
            rows.append((name, " ".join(options), "no rule", "", "", "", ""))
            continue
        with open(rule) as f:
            generated = f.read()
        with open(os.path.join(group, "plain.yar"), "w") as f:
            f.write(plain_rule(generated))
        compiled = run(["yarac", rule, os.path.join(group, "gen.bin")])
        warned = b"warning" in compiled.stdout + compiled.stderr
        scan = run(["yara", "-p", "1", "--scan-list", rule, corpus])
        plain = run(["yara", "-w", "-p", "1", "--scan-list", os.path.join(group, "plain.yar"), corpus])
        warned = warned or b"warning" in scan.stderr + scan.stdout
        found = len(scan.stdout.splitlines())
        found_plain = len(plain.stdout.splitlines())
        gen_time, plain_time = median_cpu_seconds(
            [["yara", "-p", "1", "--scan-list", rule, corpus],
             ["yara", "-w", "-p", "1", "--scan-list", os.path.join(group, "plain.yar"), corpus]], int(runs))
        rows.append((name, " ".join(options), f"{gen_time:.3f}", f"{plain_time:.3f}", f"{gen_time / plain_time:.2f}",
                     f"{found} / {found_plain}", "yes" if warned else "none"))
    print("| rule shape | options | generated (CPU s) | plain (CPU s) | ratio | files matched (generated / plain) | warnings |")
    print("|---|---|---|---|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")

    # Writing the rule of a 200-step macro: time and peak memory of the whole run.
    group = os.path.join(work, "macro")
    os.makedirs(group)
    for path in BOOT:
        shutil.copy(os.path.join(root, path), group)
    args = [binary, "/NOCFG", "/NOHEAD", "/NOCON", "/NOPAS", "/SETIP382", "/MACRO" + "j" * 200, "/YARAgen.yar",
            "boot.img", "boot_hybrid.img"]
    timed = run(["/usr/bin/time", "-f", "%e s, %M KB", *args], cwd=group)
    report = timed.stdout.decode("cp437", "replace").strip().splitlines()
    print(f"\n200-step macro (/SETIP382 /MACRO{'j' * 3}... on the boot images): "
          f"{timed.stderr.decode().strip().splitlines()[-1]}; "
          f"{'rule written' if os.path.exists(os.path.join(group, 'gen.yar')) else 'no rule'}"
          + (f": {report[-1].strip(' ■')}" if report else ""))
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
