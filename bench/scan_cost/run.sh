#!/bin/sh
# Scan cost of the generated rules: fetches real executables from Debian
# packages into a cache outside the repository (nothing of them is committed),
# lets the program write a rule of every shape, and times yara with each rule
# against a plain rule of the same hex strings over the whole corpus.
# Usage: bench/scan_cost/run.sh path/to/varnoxel [runs]
set -eu
BIN=$(realpath "$1")
RUNS=${2:-5}
HERE=$(cd "$(dirname "$0")" && pwd)
CACHE=${VNX_SCAN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/varnoxel-scan-bench}
PACKAGES="libwine fonts-wine grub-pc-bin"
mkdir -p "$CACHE/debs" "$CACHE/root"
for package in $PACKAGES; do
  [ -d "$CACHE/root/$package" ] && continue
  (cd "$CACHE/debs" && apt-get download "$package")
  dpkg-deb -x "$CACHE/debs/${package}"_*.deb "$CACHE/root/$package.part"
  mv "$CACHE/root/$package.part" "$CACHE/root/$package"
done
exec python3 "$HERE/scan_cost.py" "$BIN" "$CACHE/root" "$RUNS"
