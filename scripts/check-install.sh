#!/bin/sh
# Installs a configured build into a scratch DESTDIR under a chosen prefix and
# checks the tree: the program runs, the manual page is there and formats
# without warnings. Usage: check-install.sh BUILD_DIR
set -eu
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix /opt/varnoxel >/dev/null
bin="$stage/opt/varnoxel/bin/varnoxel"
page="$stage/opt/varnoxel/share/man/man1/varnoxel.1"
[ -x "$bin" ] || { echo "not installed: $bin"; exit 1; }
[ -f "$page" ] || { echo "not installed: $page"; exit 1; }
cmp -s "$bin" "$build/varnoxel" || { echo "installed program differs from the build"; exit 1; }
# A run of the installed program: a missing file named directly is I/O error 2.
code=0
(cd "$stage" && "$bin" /NOCFG /NOHEAD MISSING.COM >/dev/null) || code=$?
[ "$code" -eq 2 ] || { echo "installed program: exit code $code, expected 2"; exit 1; }
if command -v groff >/dev/null 2>&1; then
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || { echo "manual page warnings:"; echo "$warnings"; exit 1; }
fi
for section in NAME SYNOPSIS OPTIONS "MACRO LANGUAGE" "CONFIGURATION FILE" "EXIT STATUS" "POSIX NOTES"; do
  grep -q "^\.SH \"*$section\"*\$" "$page" || { echo "manual page lacks the section $section"; exit 1; }
done
# Every option of the program has its entry.
for option in ADDIP BIN BIT DIFF END EXT FILL GOTO HELP MACRO MAGIC MAX MIN NAME NOCFG NODIS NOHEAD NOPAS \
    NOCON NONE OOVER OUT OVER PASLEN SETIP STOPB STOPE STOPM; do
  grep -q "^\.\(B\|BI\|BR\) .*/$option" "$page" || { echo "manual page lacks the option /$option"; exit 1; }
done
# Uninstalling with the same prefix and DESTDIR leaves the staging tree empty.
"$(dirname "$0")/uninstall.sh" "$build" /opt/varnoxel "$stage" >/dev/null
left=$(find "$stage" -mindepth 1)
[ -z "$left" ] || { echo "left after uninstalling:"; echo "$left"; exit 1; }
echo "installed program and manual page: ok, and uninstalled"

