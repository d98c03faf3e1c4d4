#!/bin/sh
# Removes what `make install` installed from a build, under the same prefix and
# DESTDIR. The list of files is what the build installs (learned by installing
# it into a scratch tree), so nothing else is touched. Directories that end up
# empty are removed only inside a staging tree (DESTDIR): under a real prefix
# such as /usr/local they are shared with other programs.
# Usage: uninstall.sh BUILD_DIR PREFIX [DESTDIR]
set -eu
build=$1
prefix=$2
destdir=${3:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
DESTDIR="$scratch" cmake --install "$build" --prefix "$prefix" >/dev/null
(cd "$scratch" && find . ! -type d) | while IFS= read -r file; do
  target="$destdir${file#.}"
  if [ -e "$target" ] || [ -L "$target" ]; then
    rm -f "$target"
    echo "removed $target"
  fi
done
if [ -n "$destdir" ]; then
  (cd "$scratch" && find . -mindepth 1 -depth -type d) | while IFS= read -r directory; do
    rmdir "$destdir${directory#.}" 2>/dev/null || true
  done
fi
