#!/bin/sh
# Installs the public timing tool and the peers of the benchmarks, yara for the scan cost (Debian).
set -e
missing=""
command -v hyperfine >/dev/null 2>&1 || missing="$missing hyperfine"
command -v xxd >/dev/null 2>&1 || missing="$missing xxd"
[ -x /usr/bin/time ] || missing="$missing time"
command -v cmp >/dev/null 2>&1 || missing="$missing diffutils"
command -v yara >/dev/null 2>&1 || missing="$missing yara"
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq $missing
