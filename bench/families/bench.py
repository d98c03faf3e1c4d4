#!/usr/bin/python3
"""Generalisation of the program's YARA rules on real families of executables.

For every family (families.py), k training members (k = 2, 3, 5) and DRAWS seeded draws, the program
writes a YARA rule of the training members in each mode: today's exact positions, /OPER, /OPER /FUNC.
A baseline rule of the 32 bytes at the entry point of the first training member, verbatim, is written
here. The real `yara` scans the family's other members (recall) and a pool of clean files of other
families: the other families' members, PE files of other toolchains and ELF programs of this system
(false positives); each scan is timed (processor time of yara) and set against the baseline's scan.
A mode the program does not know (`Unknown option "/OPER"`, exit 149) is reported as not available.

The mode /MACRO? /OPER /FUNC lets the program search the walk to the shared code itself (a family's own
/MACRO start option is left out there); for it the JSON report gives the walk found and the fixed bytes
of every rule, and a refusal (exit 65, "Rule too weak") is counted as such. --clean adds the same mode
with /CLEAN over the pool less the family's members (hard links in the cache's clean/ folder) and
times the program's clean check against `yara -r` with the rule over --clean-folder.

    bench.py [--varnoxel build/varnoxel] [--out build/bench-families] [--draws 10] [--only F,G]
             [--modes x,o,of,m,b] [--ks 2,3,5] [--clean [--clean-folder /usr/bin]] [--publish]

--publish also writes the plot and the tables beside this script (bench/families/), for the README.
"""

import argparse
import json
import os
import random
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # nothing written beside the scripts
sys.path.insert(0, HERE)
import gather  # noqa: E402
from families import FAMILIES  # noqa: E402

KS = (2, 3, 5)
BASELINE = "entry32"
MACRO = "/MACRO? /OPER /FUNC"
CLEAN = "+ /CLEAN"
CLEAN_DIR = "<clean>"  # stands for the family's clean folder in a mode's options
MODES = (("exact", ()), ("/OPER", ("/OPER",)), ("/OPER /FUNC", ("/OPER", "/FUNC")),
         (MACRO, ("/MACRO?", "/OPER", "/FUNC")), (CLEAN, ("/MACRO?", "/OPER", "/FUNC", "/CLEAN" + CLEAN_DIR)),
         (BASELINE, None))
TAGS = {"exact": "x", "/OPER": "o", "/OPER /FUNC": "of", MACRO: "m", CLEAN: "c", BASELINE: "b"}
BASELINE_LENGTH = 32
FLOOR = 8  # the program's default floor of fixed bytes for a written rule


def say(*args):
    print(*args, file=sys.stderr, flush=True)


def rule_name(family: str, k: int, mode: str, draw: int) -> str:
    return f"{family.replace('-', '_')}_k{k}_{TAGS[mode]}_{draw:02}"


def program_rule(binary, workdir, name, options, start, files):
    """Runs the program on the training files; returns (rule file or None, exit code, output, account).

    The account is what the JSON report says of the run: the macro found, the YARA rule's fixed bytes
    (`fixed_counted`: a run of one value counts once, as the floor counts them) and its wall time."""
    rule = os.path.join(workdir, name + ".yar")
    account = os.path.join(workdir, name + ".json")
    command = [binary, "/NOCFG", "/NOHEAD", "/OVER", "/NAMEsig.inc", f"/YARA{name}.yar",
               f"/RULE{name}", f"/JSON{name}.json", *options, *start, *files]
    began = time.monotonic()
    done = subprocess.run(command, cwd=workdir, capture_output=True, stdin=subprocess.DEVNULL)
    seconds = time.monotonic() - began
    # The refusal of an unknown option is plain ASCII, on standard output or standard error.
    output = (done.stdout + done.stderr).decode("utf-8", "replace")
    facts = {"seconds": seconds, "macro": None, "fixed": None, "written": False}
    try:
        with open(account) as f:
            report = json.load(f)
        facts["macro"] = report.get("options", {}).get("MACRO")
        for entry in report.get("written_files", []):
            if entry.get("role") == "yara":
                facts["fixed"] = entry.get("fixed_counted")
                facts["written"] = bool(entry.get("written"))
    except (OSError, ValueError):
        pass
    return (rule if done.returncode == 0 and os.path.exists(rule) else None), done.returncode, output, facts


def start_options(family, mode):
    """The family's start options; where the program searches the walk, only a fixed start is kept."""
    if mode in (MACRO, CLEAN):
        return tuple(o for o in family.start if not o.upper().startswith("/MACRO"))
    return family.start


def unknown_mode(mode, code, output):
    """The program does not know the mode: it refuses the option, or (before /CLEAN) takes it for a path."""
    if code != 149:
        return False
    return "Unknown option" in output or (mode == CLEAN and "/CLEAN" in output)


def refusal(code, output):
    """Why the program wrote no rule, when it refused on purpose (exit 65), else None."""
    if code != 65:
        return None
    if "Rule too weak" in output:
        return "weak"
    if "Clean files" in output:
        return "clean"
    return "other"


def clean_folder(root, name, members, pool):
    """A folder of the pool without the family's members: hard links, copies across file systems."""
    folder = os.path.join(root, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    keep = set(members)
    for i, path in enumerate(p for p in pool if p not in keep):
        target = os.path.join(folder, f"{i:05}-{os.path.basename(path)}")
        try:
            os.link(path, target)
        except OSError:
            shutil.copyfile(path, target)
    return folder


def time_clean_against_yara(binary, workdir, rule_run, folder, runs=3):
    """Wall time of the program's own check of the clean folder against `yara -r` with the rule written,
    the best of `runs` each (the first also fills the page cache).

    The program's check is the difference between the same run with /CLEAN and without it."""
    name, options, start, training = rule_run
    plain = [o for o in options if not o.startswith("/CLEAN")]
    without, with_clean, scanned = [], [], []
    code = None
    for _ in range(runs):
        without.append(program_rule(binary, workdir, name + "_t0", plain, start, training)[3]["seconds"])
        _, code, _, facts = program_rule(binary, workdir, name + "_t1", plain + [f"/CLEAN{folder}"], start, training)
        with_clean.append(facts["seconds"])
        rule_file = os.path.join(workdir, name + "_t0.yar")
        if not os.path.exists(rule_file):
            return None
        began = time.monotonic()
        subprocess.run(["yara", "-r", rule_file, folder], capture_output=True, stdin=subprocess.DEVNULL)
        scanned.append(time.monotonic() - began)
    files = sum(len(names) for _, _, names in os.walk(folder))
    return {"folder": folder, "files": files, "clean_seconds": max(0.0, min(with_clean) - min(without)),
            "yara_seconds": min(scanned), "exit": code}


def baseline_rule(workdir, name, family, path):
    """The 32 bytes at the entry (at the fixed start where the family has no entry code), verbatim."""
    offset = gather.start_offset(family, path)
    data = gather.bytes_at(path, offset, BASELINE_LENGTH)
    hexed = " ".join(f"{b:02X}" for b in data)
    if family.goto is None:
        text = (f'import "pe"\n\nrule {name}\n{{\n    strings:\n        $s = {{ {hexed} }}\n'
                f"    condition:\n        pe.is_pe and $s at pe.entry_point\n}}\n")
    else:
        text = (f"rule {name}\n{{\n    strings:\n        $s = {{ {hexed} }}\n"
                f"    condition:\n        uint16(0) == 0x5A4D and $s at {family.goto}\n}}\n")
    rule = os.path.join(workdir, name + ".yar")
    with open(rule, "w") as f:
        f.write(text)
    return rule


def compiles(rule):
    done = subprocess.run(["yarac", rule, os.devnull], capture_output=True, text=True)
    return done.returncode == 0, done.stderr.strip()


def scan(rules, scan_list):
    """Runs yara once over the list; returns ({rule: set of paths}, processor seconds, warnings)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    done = subprocess.run(["nice", "yara", "-p", "1", *rules, "--scan-list", scan_list],
                          capture_output=True, text=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    if done.returncode != 0:
        raise RuntimeError(done.stderr.strip())
    matches = {}
    for line in done.stdout.splitlines():
        rule, _, path = line.partition(" ")
        matches.setdefault(rule, set()).add(path)
    warnings = sum(1 for line in done.stderr.splitlines() if "warning" in line)
    return matches, cpu, warnings


def scan_compiled(rules, failures, scan_list):
    """Scans with every rule; a rule yara refuses is dropped (and counted) and the scan repeated."""
    if not rules:
        return {}, 0.0, 0
    try:
        return scan([r for r, _ in rules.values()], scan_list)
    except RuntimeError:
        for rname, (rule, _) in list(rules.items()):
            ok, why = compiles(rule)
            if not ok:
                failures.append(f"yarac: {why}")
                del rules[rname]
        return scan([r for r, _ in rules.values()], scan_list) if rules else ({}, 0.0, 0)


def draws_of(members, k, draws, family):
    return [random.Random(f"{family}/{k}/{d}").sample(members, k) for d in range(draws)]


def run(binary, manifest, draws, workdir, only=None, modes=None, ks=KS, clean_root=None, timing_folder=None):
    families = {f.name: f for f in FAMILIES if f.name in manifest["families"] and (not only or f.name in only)}
    members = {name: manifest["families"][name]["members"] for name in families}
    everything = sorted({p for m in members.values() for p in m}
                        | set(manifest["pool"]["pe_ne"]) | set(manifest["pool"]["elf"]))
    scan_list = os.path.join(workdir, "scan.txt")
    with open(scan_list, "w") as f:
        f.write("\n".join(everything) + "\n")
    # A file of a family that shares members with this one is no false positive of it.
    related = {name: set().union(*(set(members[o]) for o in families if set(members[o]) & set(members[name])))
               for name in families}
    chosen = [(m, o) for m, o in MODES if m in (modes or [m for m, _ in MODES if m != CLEAN])]
    available = {}
    results = []
    timings = []
    for name, family in families.items():
        clean = None
        if any(m == CLEAN for m, _ in chosen):
            clean = clean_folder(clean_root, name, related[name], everything)
        for k in ks:
            if len(members[name]) <= k:
                continue
            trainings = draws_of(members[name], k, draws, name)
            for mode, options in chosen:
                if available.get(mode) is False:
                    results.append({"family": name, "k": k, "mode": mode, "available": False})
                    continue
                if options is not None and clean is not None:
                    options = tuple(o.replace(CLEAN_DIR, clean) for o in options)
                start = start_options(family, mode)
                rules, failures, fixed, refusals, under_floor, macros = {}, [], [], {}, 0, {}
                for d, training in enumerate(trainings):
                    rname = rule_name(name, k, mode, d)
                    if options is None:
                        rules[rname] = (baseline_rule(workdir, rname, family, training[0]), training)
                        continue
                    rule, code, output, facts = program_rule(binary, workdir, rname, options, start, training)
                    if unknown_mode(mode, code, output):
                        available[mode] = False
                        break
                    available[mode] = True
                    if facts["macro"] is not None and mode in (MACRO, CLEAN):
                        macros[facts["macro"]] = macros.get(facts["macro"], 0) + 1
                    why = refusal(code, output)
                    if why:
                        refusals[why] = refusals.get(why, 0) + 1
                    if rule is None:
                        failures.append(f"exit {code}: {output.strip().splitlines()[-1:] if output else ''}")
                        continue
                    if facts["fixed"] is not None:
                        fixed.append(facts["fixed"])
                        under_floor += facts["fixed"] < FLOOR
                    rules[rname] = (rule, training)
                    if mode == CLEAN and k == 3 and timing_folder is not None and not timings_for(timings, name):
                        timed = time_clean_against_yara(binary, workdir, (rname, list(options), start, training),
                                                        timing_folder)
                        if timed:
                            timings.append({"family": name, **timed})
                if available.get(mode) is False:
                    results.append({"family": name, "k": k, "mode": mode, "available": False})
                    continue
                matches, cpu, warnings = scan_compiled(rules, failures, scan_list)
                recalls, fps, fp_files = [], [], {}
                for d, training in enumerate(trainings):
                    rname = rule_name(name, k, mode, d)
                    held = set(members[name]) - set(training)
                    hit = matches.get(rname, set())
                    recalls.append(len(hit & held) / len(held))
                    wrong = hit - related[name]
                    fps.append(len(wrong))
                    for path in wrong:
                        fp_files[path] = fp_files.get(path, 0) + 1
                written = [recall for recall, d in zip(recalls, range(len(trainings)))
                           if rule_name(name, k, mode, d) in rules]
                results.append({"family": name, "kind": family.kind, "k": k, "mode": mode, "available": True,
                                "recall": sum(recalls) / len(recalls), "recall_min": min(recalls),
                                "recalls": recalls, "fp_per_rule": sum(fps) / len(fps),
                                "recall_written": sum(written) / len(written) if written else None,
                                "rules_with_fp": sum(1 for n in fps if n), "fp_files": fp_files,
                                "failures": failures, "cpu": cpu, "warnings": warnings,
                                "held_out": len(members[name]) - k, "fixed": fixed,
                                "fixed_median": statistics.median(fixed) if fixed else None,
                                "refusals": refusals, "under_floor": under_floor, "macros": macros,
                                "draws": len(trainings)})
                say(f"{name:18} k={k} {mode:20} recall {100 * results[-1]['recall']:5.1f}%  "
                    f"fp/rule {results[-1]['fp_per_rule']:.2f}  yara {cpu:.2f}s"
                    + (f"  fixed {results[-1]['fixed_median']}" if fixed else "")
                    + (f"  refused {refusals}" if refusals else "")
                    + (f"  {len(failures)} without rule" if failures else "")
                    + (f"  macros {macros}" if macros else ""))
    for r in results:
        if r["available"]:
            base = next((b for b in results if b["family"] == r["family"] and b["k"] == r["k"]
                         and b["mode"] == BASELINE), None)
            r["time_ratio"] = r["cpu"] / base["cpu"] if base and base["cpu"] > 0 and r["cpu"] > 0 else None
    return results, len(everything), timings


def timings_for(timings, family):
    return [t for t in timings if t["family"] == family]


def pct(x):
    return f"{100 * x:.0f}" if x is not None else "n/a"


def text_table(results):
    lines = [f"{'family':18} {'kind':5} {'k':>2} {'mode':20} {'recall%':>7} {'worst%':>6} {'FP/rule':>7} "
             f"{'rules w/ FP':>11} {'time':>5} {'no rule':>7} {'fixed':>5} {'refused':>7}"]
    for r in results:
        if not r["available"]:
            lines.append(f"{r['family']:18} {'':5} {r['k']:>2} {r['mode']:20} {'not available':>7}")
            continue
        ratio = f"{r['time_ratio']:.2f}" if r.get("time_ratio") is not None else "n/a"
        fixed = f"{r['fixed_median']:g}" if r.get("fixed_median") is not None else "-"
        lines.append(f"{r['family']:18} {r['kind']:5} {r['k']:>2} {r['mode']:20} {pct(r['recall']):>7} "
                     f"{pct(r['recall_min']):>6} {r['fp_per_rule']:7.2f} {r['rules_with_fp']:>11} {ratio:>5} "
                     f"{len(r['failures']):>7} {fixed:>5} {refusal_text(r):>7}")
    return "\n".join(lines)


def summary(results, mode, k):
    rows = [r for r in results if r["mode"] == mode and r["k"] == k]
    if not rows or not all(r["available"] for r in rows):
        return None
    return {"mean": sum(r["recall"] for r in rows) / len(rows), "worst": min(r["recall"] for r in rows),
            "fp": sum(r["fp_per_rule"] for r in rows) / len(rows)}


def markdown(results, meta):
    families = list(dict.fromkeys(r["family"] for r in results))
    modes = modes_of(results)
    ks = sorted({r["k"] for r in results})
    out = [f"Recall (% of held-out members found, mean of {meta['draws']} draws) by k = "
           + ", ".join(str(k) for k in ks) + "; *n/a*: the program does not know the mode; –: not run.", ""]
    out.append("| family | kind | members | " + " | ".join(f"{m} k={k}" if k == ks[0] else f"k={k}"
                                                      for m in modes for k in ks) + " |")
    out.append("|---|---|---:|" + "---:|" * (len(modes) * len(ks)))
    for fam in families:
        rows = {(r["mode"], r["k"]): r for r in results if r["family"] == fam}
        first = next((r for r in rows.values() if r["available"]), None)
        if first is None:
            continue
        cells = []
        for m in modes:
            for k in ks:
                r = rows.get((m, k))
                cells.append(pct(r["recall"]) if r and r["available"] else "n/a" if r else "–")
        out.append(f"| {fam} | {first['kind']} | {meta['members'][fam]} | " + " | ".join(cells) + " |")
    for label, key in (("mean", "mean"), ("worst family", "worst")):
        cells = []
        for m in modes:
            for k in ks:
                s = summary(results, m, k)
                ran = any(r["mode"] == m and r["k"] == k for r in results)
                cells.append(f"**{pct(s[key])}**" if s else "n/a" if ran else "–")
        out.append(f"| **{label}** | | | " + " | ".join(cells) + " |")
    out += ["", f"False positives (pool files hit per rule, mean of the draws) and the processor time of "
            f"yara's scan over the {meta['scanned']} files against the {BASELINE} baseline's, at k = 3.", ""]
    out.append("| family | " + " | ".join(f"{m} FP" for m in modes) + " | "
               + " | ".join(f"{m} time" for m in modes if m != BASELINE) + " |")
    out.append("|---|" + "---:|" * (len(modes) + len([m for m in modes if m != BASELINE])))
    for fam in families:
        rows = {r["mode"]: r for r in results if r["family"] == fam and r["k"] == 3}
        fp = [f"{rows[m]['fp_per_rule']:.1f}" if m in rows and rows[m]["available"] else "n/a" for m in modes]
        tm = [f"{rows[m]['time_ratio']:.2f}x" if m in rows and rows[m]["available"]
              and rows[m].get("time_ratio") is not None else "n/a" for m in modes if m != BASELINE]
        out.append(f"| {fam} | " + " | ".join(fp) + " | " + " | ".join(tm) + " |")
    out += macro_tables(results, meta)
    return "\n".join(out) + "\n"


def modes_of(results):
    return [m for m, _ in MODES if any(r["mode"] == m for r in results)]


def refusal_text(r):
    parts = [f"{n} {why}" for why, n in sorted(r["refusals"].items())]
    return ", ".join(parts) if parts else "0"


def walk_text(macro):
    """The walk as the JSON report gives it: empty for none, "?" where /GOTO set the start instead."""
    return {"": "none (entry)", "?": "none (/GOTO)"}.get(macro, f"`{macro}`")


def macro_tables(results, meta):
    """The searched walk at k = 3: recall, false positives, fixed bytes per rule, refusals, walks."""
    out = []
    for mode in (MACRO, CLEAN):
        rows = [r for r in results if r["mode"] == mode and r["k"] == 3 and r["available"]]
        if not rows:
            continue
        out += ["", f"`{mode}` at k = 3 ({meta['draws']} draws): recall over every draw (a refusal finds "
                "nothing), recall of the rules written, pool files hit per rule, the median and the least of "
                "the fixed bytes of the rules written (runs of one value counted once), rules written under "
                f"the floor of {FLOOR} with exit 0, refusals (exit 65: *weak* = \"Rule too weak\", *clean* = a "
                "clean file matched), and the walks found (times chosen).", ""]
        out.append("| family | kind | recall % | of rules written % | FP/rule | median fixed | least fixed | "
                   "under floor | refused | walks found |")
        out.append("|---|---|---:|---:|---:|---:|---:|---:|---|---|")
        for r in rows:
            walks = ", ".join(f"{walk_text(m)} ×{n}" for m, n in sorted(r["macros"].items(), key=lambda x: -x[1])[:3])
            more = len(r["macros"]) - 3
            walks += f" (+{more} more)" if more > 0 else ""
            median = f"{r['fixed_median']:g}" if r["fixed_median"] is not None else "—"
            least = str(min(r["fixed"])) if r["fixed"] else "—"
            out.append(f"| {r['family']} | {r['kind']} | {pct(r['recall'])} | {pct(r['recall_written'])} | "
                       f"{r['fp_per_rule']:.1f} | {median} | {least} | {r['under_floor']} | "
                       f"{refusal_text(r)} | {walks or 'none'} |")
    if meta.get("timings"):
        out += ["", "The clean check against `yara -r` over the same folder, with the rule of the first draw at "
                "k = 3 (wall seconds; the program's check is its run with `/CLEAN` less the same run without):", ""]
        out.append("| family | folder | files | /CLEAN s | yara -r s | yara / CLEAN |")
        out.append("|---|---|---:|---:|---:|---:|")
        for t in meta["timings"]:
            ratio = f"{t['yara_seconds'] / t['clean_seconds']:.1f}x" if t["clean_seconds"] > 0 else "n/a"
            out.append(f"| {t['family']} | {t['folder']} | {t['files']} | {t['clean_seconds']:.2f} | "
                       f"{t['yara_seconds']:.2f} | {ratio} |")
    return out


def plot(results, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    families = list(dict.fromkeys(r["family"] for r in results))
    panels = families + ["mean of the families", "worst family"]
    ks = sorted({r["k"] for r in results})
    cols = 4
    rows = (len(panels) + cols - 1) // cols
    fig, axes = plt.subplots(rows, cols, figsize=(12, 2.4 * rows), sharex=True, sharey=True)
    styles = {"exact": ("tab:blue", "o"), "/OPER": ("tab:orange", "s"), "/OPER /FUNC": ("tab:green", "^"),
              MACRO: ("tab:red", "v"), CLEAN: ("tab:purple", "D"), BASELINE: ("tab:gray", "x")}
    for ax, panel in zip(axes.flat, panels):
        for mode in modes_of(results):
            ys = []
            for k in ks:
                if panel in families:
                    r = next((r for r in results if r["family"] == panel and r["mode"] == mode and r["k"] == k),
                             None)
                    ys.append(100 * r["recall"] if r and r["available"] else None)
                else:
                    s = summary(results, mode, k)
                    ys.append(100 * s["mean" if panel.startswith("mean") else "worst"] if s else None)
            pts = [(k, y) for k, y in zip(ks, ys) if y is not None]
            if pts:
                color, marker = styles[mode]
                ax.plot([p[0] for p in pts], [p[1] for p in pts], color=color, marker=marker, label=mode)
        ax.set_title(panel, fontsize=9)
        ax.set_ylim(-5, 105)
        ax.set_xticks(ks)
        ax.grid(alpha=0.3)
        ax.xaxis.set_tick_params(labelbottom=True)
    spare = list(axes.flat)[len(panels):]
    for ax in spare:
        ax.axis("off")
    handles, labels = next(ax for ax in axes.flat if ax.lines).get_legend_handles_labels()
    (spare[0] if spare else fig).legend(handles, labels, loc="center", fontsize=10, title="mode")
    fig.supxlabel("k: training members")
    fig.supylabel("recall on the held-out members (%)")
    fig.tight_layout()
    fig.savefig(path, dpi=60)
    plt.close(fig)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--varnoxel", default="build/varnoxel", help="the program (default build/varnoxel)")
    parser.add_argument("--out", default="build/bench-families", help="directory of the results")
    parser.add_argument("--draws", type=int, default=10, help="seeded draws per family and k (10)")
    parser.add_argument("--only", help="comma-separated families to measure (a quick partial run: "
                        "the other families' members are not scanned)")
    parser.add_argument("--modes", help="comma-separated modes to run, by tag: x (exact), o (/OPER), of "
                        "(/OPER /FUNC), m (/MACRO? /OPER /FUNC), b (entry32); default all but the clean column")
    parser.add_argument("--ks", help="comma-separated numbers of training members (default 2,3,5)")
    parser.add_argument("--clean", action="store_true", help="also the clean column: /MACRO? /OPER /FUNC with "
                        "/CLEAN over the pool less the family's members, and /CLEAN timed against yara -r")
    parser.add_argument("--clean-folder", default="/usr/bin", help="the folder of that timing (/usr/bin)")
    parser.add_argument("--publish", action="store_true", help="also write the plot and tables to bench/families/")
    args = parser.parse_args()
    by_tag = {tag: mode for mode, tag in TAGS.items()}
    modes = [by_tag[t] for t in args.modes.split(",")] if args.modes else [m for m, _ in MODES if m != CLEAN]
    if args.clean and CLEAN not in modes:
        modes.append(CLEAN)
    ks = tuple(int(k) for k in args.ks.split(",")) if args.ks else KS
    binary = os.path.abspath(args.varnoxel)
    if not os.access(binary, os.X_OK):
        sys.exit(f"no program at {binary}")
    for tool in ("yara", "yarac", "apt-get", "dpkg-deb"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is missing: scripts/install-bench-deps.sh --families installs it")
    started = time.monotonic()
    manifest = gather.gather(gather.cache_dir())
    os.makedirs(args.out, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="vnx-families-") as workdir:
        only = set(args.only.split(",")) if args.only else None
        clean_root = os.path.join(gather.cache_dir(), "clean")
        results, scanned, timings = run(binary, manifest, args.draws, workdir, only, modes, ks,
                                        clean_root if args.clean else None,
                                        args.clean_folder if args.clean else None)
    meta = {"program": binary, "draws": args.draws, "scanned": scanned, "timings": timings,
            "members": {n: f["all_members"] for n, f in manifest["families"].items()},
            "pool": {k: len(v) for k, v in manifest["pool"].items()},
            "seconds": round(time.monotonic() - started)}
    table = text_table(results)
    print(table)
    md = markdown(results, meta)
    with open(os.path.join(args.out, "results.json"), "w") as f:
        json.dump({"meta": meta, "results": results}, f, indent=1)
    with open(os.path.join(args.out, "table.txt"), "w") as f:
        f.write(table + "\n")
    with open(os.path.join(args.out, "tables.md"), "w") as f:
        f.write(md)
    plot(results, os.path.join(args.out, "recall.png"))
    if args.publish:
        shutil.copy(os.path.join(args.out, "recall.png"), os.path.join(HERE, "recall.png"))
        shutil.copy(os.path.join(args.out, "tables.md"), os.path.join(HERE, "tables.md"))
    say(f"{meta['seconds']} s; results in {args.out}")


if __name__ == "__main__":
    main()
