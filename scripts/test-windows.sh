#!/bin/bash
# Builds varnoxel.exe with mingw-w64 and runs the Windows end-to-end tests
# under wine. The test runner itself is a native program of the Linux build.
# Usage: test-windows.sh WIN_BUILD NATIVE_BUILD [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
absolute() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
win=$(absolute "$1")
native=$(absolute "$2")
jobs=${3:-2}

scripts/install-windows-deps.sh
# The instruction decoder, built into the Windows build tree once.
scripts/build-windows-capstone.sh "$win" "$jobs"
if [ ! -f "$win/CMakeCache.txt" ]; then
  cmake -S . -B "$win" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release -DVNX_TESTS=OFF
fi
# A build tree configured when the Windows program had no decoder keeps that
# choice in its cache: the tests are of the program that decodes.
cmake -S . -B "$win" -DVNX_DISASSEMBLER=ON >/dev/null
cmake --build "$win" -j "$jobs"
# A probe that tells the console's output code page after a run.
x86_64-w64-mingw32-g++ -O2 -static -o "$win/console_page.exe" tests/windows/console_page.cpp
cmake --build "$native" -j "$jobs" --target vnx_windows_tests

# A wine prefix of our own in the build directory, made once; no debug chatter,
# no offer to install Mono or Gecko.
export WINEPREFIX="$win/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export VARNOXEL_EXE="$win/varnoxel.exe"
export VARNOXEL_BIN="$win/varnoxel-wine"
export VARNOXEL_CONSOLE_PAGE="$win/console_page.exe"
printf '#!/bin/sh\nexec wine "%s" "$@"\n' "$VARNOXEL_EXE" > "$VARNOXEL_BIN"
chmod +x "$VARNOXEL_BIN"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Creating the wine prefix $WINEPREFIX"
  wineboot --init </dev/null >/dev/null 2>&1
fi
# One persistent wine server of this prefix for all runs, started here so that
# no test's terminal is inherited by the processes it keeps; ended however the
# tests end.
wineserver -k 2>/dev/null || true
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
wine cmd /c exit </dev/null >/dev/null 2>&1 || true

"$native/tests/windows/vnx_windows_tests" --gtest_brief=1
