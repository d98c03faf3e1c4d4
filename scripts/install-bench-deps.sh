#!/bin/sh
# Installs the public timing tool and the peers of the benchmarks, yara for the
# scan cost (Debian); with --families what the benchmark of real families needs
# instead: the scanner, Debian's python with matplotlib, the unpacker of packages,
# and the toolchains that build its own programs for Windows (mingw-w64's gcc and
# g++, Go).
set -e
missing=""
command -v yara >/dev/null 2>&1 || missing="$missing yara"
if [ "${1:-}" = "--families" ]; then
  /usr/bin/python3 -c 'import matplotlib' >/dev/null 2>&1 || missing="$missing python3-matplotlib"
  command -v dpkg-deb >/dev/null 2>&1 || missing="$missing dpkg"
  command -v i686-w64-mingw32-gcc >/dev/null 2>&1 || missing="$missing gcc-mingw-w64"
  command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1 || missing="$missing g++-mingw-w64"
  command -v go >/dev/null 2>&1 || missing="$missing golang-go"
else
  command -v hyperfine >/dev/null 2>&1 || missing="$missing hyperfine"
  command -v xxd >/dev/null 2>&1 || missing="$missing xxd"
  [ -x /usr/bin/time ] || missing="$missing time"
  command -v cmp >/dev/null 2>&1 || missing="$missing diffutils"
fi
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
