#!/bin/sh
# Runs varnoxel on the sample programs the project ships, in a scratch copy of
# samples/ so that the include file it writes does not land in the tree.
set -e
BIN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
SAMPLES=$(cd "$(dirname "$0")/../samples" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cp "$SAMPLES"/*.COM "$WORK"
cd "$WORK"
echo "\$ varnoxel /NOCFG /EXT /MACROj 'HELLO*.COM' | iconv -f CP437"
"$BIN" /NOCFG /EXT /MACROj 'HELLO*.COM' > report.txt
iconv -f CP437 -t UTF-8 report.txt
echo
echo "\$ cat _outexe.inc"
cat _outexe.inc
