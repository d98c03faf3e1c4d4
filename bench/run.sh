#!/bin/bash
# Benchmarks varnoxel against standard tools on the same files and prints a
# table of medians and ratios. Usage: bench/run.sh path/to/varnoxel [runs]
set -euo pipefail
BIN=$(realpath "$1")
RUNS=${2:-5}
HERE=$(cd "$(dirname "$0")" && pwd)
# The files live in memory when the machine has a tmpfs with room for them
# (about 5 GiB with the outputs), so that both sides are measured, not the disk.
if [ -z "${BENCH_DIR:-}" ] && [ -d /dev/shm ] && [ "$(df -Pk /dev/shm | awk 'NR==2 {print $4}')" -gt 6000000 ]; then
  BENCH_DIR=/dev/shm/varnoxel-bench
fi
WORK=${BENCH_DIR:-$HERE/../build-bench-data}
mkdir -p "$WORK"
WORK=$(realpath "$WORK")
python3 "$HERE/make_inputs.py" "$WORK"
cd "$WORK"
rm -f _outexe.inc out.* VARNOXEL.CFG

T=(t00.bin t01.bin t02.bin t03.bin t04.bin t05.bin t06.bin t07.bin t08.bin t09.bin)
K=(k00.bin k01.bin k02.bin k03.bin k04.bin k05.bin k06.bin k07.bin k08.bin k09.bin)
PASLEN=/PASLEN$((64 * 1024 * 1024))

measure() {  # name, command for varnoxel, command for the peer
  hyperfine --runs "$RUNS" --warmup 1 -i -N --export-json "json.$1" \
    --command-name varnoxel "$2" --command-name peer "$3" > "log.$1" 2>&1 || { cat "log.$1"; exit 1; }
  # Gigabytes of output left in memory made the system's writes of the later
  # cases slow and uneven (some runs spent half a second more in the kernel).
  rm -f out.* _outexe.inc
}

# hyperfine -N runs commands without a shell, so output redirection goes through sh -c.
measure diff64 "sh -c '$BIN /NOCFG /DIFF /NOHEAD a64.bin b64.bin > out.diff64'" \
               "sh -c 'cmp -l a64.bin b64.bin > out.cmp64'"
measure same256 "sh -c '$BIN /NOCFG /DIFF /NOHEAD s256a.bin s256b.bin > out.same256'" \
                "sh -c 'cmp s256a.bin s256b.bin > out.cmp256'"
measure list16 "sh -c '$BIN /NOCFG /NOHEAD /NOPAS l16a.bin l16b.bin > out.list16'" \
               "sh -c 'xxd -c1 l16a.bin > out.xxd16'"
measure ten64 "sh -c '$BIN /NOCFG /NOCON /OVER $PASLEN ${T[*]} > out.ten64'" \
              "sh -c 'for f in ${T[*]}; do dd bs=64k if=\$f of=/dev/null status=none; done'"

# The newer modes, each case's commands run in turn round after round
# (alternate.py) so that the load of a shared machine falls on all alike.
alternate() { python3 "$HERE/alternate.py" "json.$1" "$RUNS" "${@:2}"; }
ALTERNATE_REMOVE="out.native out.dos out.cmp8" \
alternate native8 native "exec env VARNOXEL_TEXT=native $BIN /NOCFG /DIFF /NOHEAD /NOPAS n8a.bin n8b.bin > out.native" \
                  dos "exec env VARNOXEL_TEXT=dos $BIN /NOCFG /DIFF /NOHEAD /NOPAS n8a.bin n8b.bin > out.dos" \
                  cmp "exec cmp -l n8a.bin n8b.bin > out.cmp8"
# Real code that agrees nearly everywhere, listed; random bytes, differences
# listed. Into /dev/null: the listing is made whole, but gigabytes of it are not kept.
alternate code32 plain "exec $BIN /NOCFG /NOHEAD /NOPAS c32a.exe c32b.exe > /dev/null" \
                 oper "exec $BIN /NOCFG /NOHEAD /NOPAS /OPER c32a.exe c32b.exe > /dev/null" \
                 operfunc "exec $BIN /NOCFG /NOHEAD /NOPAS /OPER /FUNC c32a.exe c32b.exe > /dev/null"
alternate random8 plain "exec $BIN /NOCFG /DIFF /NOHEAD /NOPAS n8a.bin n8b.bin > /dev/null" \
                  oper "exec $BIN /NOCFG /DIFF /NOHEAD /NOPAS /OPER n8a.bin n8b.bin > /dev/null" \
                  operfunc "exec $BIN /NOCFG /DIFF /NOHEAD /NOPAS /OPER /FUNC n8a.bin n8b.bin > /dev/null"
alternate json64 plain "exec $BIN /NOCFG /DIFF /NOHEAD /NOPAS r64a.bin r64b.bin > /dev/null" \
                 json "exec $BIN /NOCFG /DIFF /NOHEAD /NOPAS /OVER /JSONout.json r64a.bin r64b.bin > /dev/null"
alternate tendiff varnoxel "exec $BIN /NOCFG /DIFF /NOHEAD /NOPAS ${T[*]} > out.tendiff" \
                  cat "exec cat ${T[*]} > /dev/null"

peak_kib() {  # peak resident memory of a command, in KiB
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
}
MEM_BIG=$(peak_kib "$BIN" /NOCFG /NOCON /OVER "$PASLEN" "${T[@]}")
MEM_SMALL=$(peak_kib "$BIN" /NOCFG /NOCON /OVER "$PASLEN" "${K[@]}")
rm -f _outexe.inc out.* out.json

python3 - "$MEM_BIG" "$MEM_SMALL" <<'PY'
import json, sys
rows = [("diff64", "/DIFF, 2 x 64 MiB, every byte differs", "cmp -l", 1 / 3, "at least 3x faster"),
        ("same256", "/DIFF, 2 x 256 MiB identical", "cmp", 1.3, "no slower than 1.3x"),
        ("list16", "listing + opcodes, 2 x 16 MiB", "xxd -c1", 1.0, "faster than the peer"),
        ("ten64", "/NOCON, 10 x 64 MiB", "dd bs=64k x10", 2.0, "no slower than 2x")]
print("%-40s %-14s %10s %10s %7s  %-22s %s" % ("case", "peer", "varnoxel", "peer", "ratio", "goal", "met"))
for key, label, peer, limit, goal in rows:
    data = json.load(open("json." + key))["results"]
    ours = data[0]["median"]
    theirs = data[1]["median"]
    ratio = ours / theirs
    met = ratio < limit if key == "list16" else ratio <= limit
    print("%-40s %-14s %9.3fs %9.3fs %7.2f  %-22s %s" % (label, peer, ours, theirs, ratio, goal, "yes" if met else "NO"))


def alternated(key, label):
    return json.load(open("json." + key))[label]


print()
print("%-48s %10s %10s %7s  %-26s %s" % ("newer modes (alternated)", "varnoxel", "against", "ratio", "goal", "met"))
rows = [("native8", "native", "dos", "native listing vs DOS form, 2 x 8 MiB", 1.2, "at most 1.2x"),
        ("native8", "native", "cmp", "native listing vs cmp -l (times faster)", None, "at least 5x faster"),
        ("code32", "oper", "plain", "/OPER vs plain, 32 MiB real code", 1.5, "at most 1.5x"),
        ("code32", "operfunc", "plain", "/OPER /FUNC vs plain, 32 MiB real code", 1.5, "at most 1.5x"),
        ("random8", "oper", "plain", "/OPER vs plain, 8 MiB random", 1.5, "at most 1.5x"),
        ("random8", "operfunc", "plain", "/OPER /FUNC vs plain, 8 MiB random", 1.5, "at most 1.5x"),
        ("json64", "json", "plain", "/JSON vs without, 2 x 64 MiB random", 1.5, "at most 1.5x"),
        ("tendiff", "varnoxel", "cat", "/DIFF, 10 x 64 MiB vs cat", 1.3, "at most 1.3x")]
for key, ours, theirs, label, limit, goal in rows:
    a, b = alternated(key, ours)["median"], alternated(key, theirs)["median"]
    if limit is None:
        ratio = b / a
        met = ratio >= 5
    else:
        ratio = a / b
        met = ratio <= limit
    print("%-48s %9.3fs %9.3fs %7.2f  %-26s %s" % (label, a, b, ratio, goal, "yes" if met else "NO"))
peak = alternated("json64", "json")["peak_kib"]
print("%-48s %9.1fM %10s %7s  %-26s %s" % ("/JSON peak memory, 2 x 64 MiB random", peak / 1024, "", "",
      "at most 32 MB", "yes" if peak * 1024 <= 32e6 else "NO"))
print()
big, small = int(sys.argv[1]), int(sys.argv[2])
print("%-40s %-14s %9.1fM %9.1fM %7s  %-22s %s" % ("peak memory, 10 x 64 MiB / 10 x 64 KiB", "", big / 1024,
      small / 1024, "", "under 8 MiB, same", "yes" if big < 8192 and small < 8192 and abs(big - small) < 1024 else "NO"))
PY
