#!/bin/sh
# Installs the public timing tool and the peers of the benchmarks, yara for the
# scan cost (Debian); with --families what the benchmark of real families needs
# instead: the scanner, Debian's python with matplotlib, and the unpacker of packages.
set -e
missing=""
command -v yara >/dev/null 2>&1 || missing="$missing yara"
if [ "${1:-}" = "--families" ]; then
  /usr/bin/python3 -c 'import matplotlib' >/dev/null 2>&1 || missing="$missing python3-matplotlib"
  command -v dpkg-deb >/dev/null 2>&1 || missing="$missing dpkg"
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
