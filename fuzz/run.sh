#!/bin/bash
# Builds the fuzz targets and either fuzzes each for a while or replays the
# committed corpora through them.
#
#   fuzz/run.sh fuzz   BUILD_DIR SECONDS_PER_TARGET   (make fuzz)
#   fuzz/run.sh replay BUILD_DIR                      (make fuzz-replay)
#
# Fuzzing writes its growing corpus and any crash into BUILD_DIR, never into
# fuzz/. An input that crashes or hangs belongs in fuzz/regressions/<target>/.
set -euo pipefail
mode=${1:?mode: fuzz or replay}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${2:-build-fuzz}
seconds=${3:-60}
jobs=${JOBS:-2}
targets=(run_file config cmdline)

"$root/scripts/install-fuzz-deps.sh"
mkdir -p "$build"
build=$(cd "$build" && pwd)
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$jobs"

# Sanitizer reports end the process with a stack; leaks count as findings too.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

inputs_of() {  # every committed input of a target, seeds and regressions
  local dir
  for dir in "$root/fuzz/corpus/$1" "$root/fuzz/regressions/$1"; do
    [ -d "$dir" ] && find "$dir" -type f ! -name '*.md' | sort
  done
  return 0
}

status=0
for target in "${targets[@]}"; do
  log="$build/logs/$target.$mode.log"
  mkdir -p "$build/logs"
  if [ "$mode" = replay ]; then
    # Named files run once each, in order, and libFuzzer writes nothing.
    mapfile -t files < <(inputs_of "$target")
    if [ "${#files[@]}" -eq 0 ]; then
      echo "fuzz replay $target: no input"
      continue
    fi
    if "$build/fuzz_$target" -timeout=10 -rss_limit_mb=4096 "${files[@]}" >"$log" 2>&1; then
      echo "fuzz replay $target: ${#files[@]} inputs passed"
    else
      echo "fuzz replay $target: FAILED (see $log)"
      tail -40 "$log"
      status=1
    fi
  elif [ "$mode" = fuzz ]; then
    work="$build/corpus/$target"
    mkdir -p "$work" "$build/artifacts"
    dirs=("$work")
    for dir in "$root/fuzz/corpus/$target" "$root/fuzz/regressions/$target"; do
      [ -d "$dir" ] && dirs+=("$dir")
    done
    # New inputs go to the first directory, the one in the build directory.
    if nice -n 10 "$build/fuzz_$target" "${dirs[@]}" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=4096 -max_len=16384 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$target-" >"$log" 2>&1; then
      runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
      echo "fuzz $target: ${seconds}s, ${runs:-?} runs, no finding"
    else
      echo "fuzz $target: FINDING (see $log; copy the artifact into fuzz/regressions/$target/)"
      grep -E 'ERROR|fuzz harness|SUMMARY|Test unit written' "$log" | head -20
      status=1
    fi
  else
    echo "unknown mode $mode" >&2
    exit 2
  fi
done
exit $status
