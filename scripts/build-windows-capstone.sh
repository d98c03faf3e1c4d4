#!/bin/bash
# Builds Capstone for the Windows program from Debian's own source package, of
# the version the Linux program links (libcapstone-dev): a static library of
# the x86 decoder alone, compiled with mingw-w64, installed as
# WIN_BUILD/capstone/{include,lib}. Does nothing when that version is there.
#
# The source comes through apt with a source line of the archive that serves
# libcapstone-dev, given to this one call in a list of its own (and a lists
# directory of its own): the machine's package configuration and caches stay
# as they are.
# Usage: build-windows-capstone.sh WIN_BUILD [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
absolute() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
win=$(absolute "$1")
jobs=${2:-2}
out="$win/capstone"
work="$win/capstone-source"

package=libcapstone-dev
version=$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null || true)
source_name=$(dpkg-query -W -f='${source:Package}' "$package" 2>/dev/null || true)
if [ -z "$version" ] || [ -z "$source_name" ]; then
  echo "$package is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
if [ -f "$out/lib/libcapstone.a" ] && [ "$(cat "$out/VERSION" 2>/dev/null)" = "$version" ]; then
  exit 0
fi
echo "Building Capstone $version for Windows from Debian's source package $source_name"

# The archives (URI, suite and component) that offer this version of the package.
archives() {
  apt-cache policy "$package" | awk -v want="$version" '
    /^ \*\*\* / { current = $2; next }
    /^     [^ ]/ { current = $1; next }
    current == want && $2 ~ /:\/\// { n = split($3, parts, "/"); suite = parts[1]
      for (i = 2; i < n; ++i) suite = suite "/" parts[i]
      print $2, suite, parts[n] }'
}

rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/parts" "$work/source"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
signed=""
[ -f "$keyring" ] && signed="[signed-by=$keyring] "
deb_src_lines() {
  archives | while read -r uri suite component; do
    echo "deb-src ${signed}$uri $suite $component"
  done
}
deb_src_lines > "$work/apt/sources.list"
# A machine whose package lists were never fetched knows the package only as installed.
if [ ! -s "$work/apt/sources.list" ]; then
  apt-get -qq update
  deb_src_lines > "$work/apt/sources.list"
fi
if [ ! -s "$work/apt/sources.list" ]; then
  echo "No archive offers $package $version: cannot fetch its source" >&2
  exit 1
fi
# No package cache is written: the machine's own stays as it is.
apt_options=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=$work/apt/parts"
  -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=")
apt-get "${apt_options[@]}" -qq update
(cd "$work/source" && apt-get "${apt_options[@]}" -qq source "$source_name=$version" >/dev/null)
tree=$(find "$work/source" -mindepth 1 -maxdepth 1 -type d | head -1)

# Only the x86 decoder, as a static library; no tools, no tests. Otherwise the
# options Debian builds with, so that both programs decode alike.
cmake -Wno-dev -Wno-deprecated -S "$tree" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCAPSTONE_ARCHITECTURE_DEFAULT=OFF -DCAPSTONE_X86_SUPPORT=ON \
  -DCAPSTONE_BUILD_SHARED=OFF -DCAPSTONE_BUILD_STATIC=ON -DCAPSTONE_BUILD_TESTS=OFF -DCAPSTONE_BUILD_CSTOOL=OFF \
  >/dev/null
cmake --build "$work/build" -j "$jobs" --target capstone-static

rm -rf "$out"
mkdir -p "$out/lib" "$out/include"
cp "$work/build/libcapstone.a" "$out/lib/"
cp -r "$tree/include/capstone" "$out/include/"
echo "$version" > "$out/VERSION"
rm -rf "$work"
