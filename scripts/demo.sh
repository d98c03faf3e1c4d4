#!/bin/sh
# Runs varnoxel on the sample programs the project ships, in a copy of samples/
# (the directory given second, by default build/demo) so that the files it
# writes do not land in the tree: the listing, the include file, a YARA rule, a
# ClamAV signature and a JSON report; then, where the scanners are installed,
# yara and clamscan on the samples and on a program that is none of them. Every
# command is shown as it can be typed in that directory, with what it printed.
set -e
BIN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
SAMPLES=$(cd "$(dirname "$0")/../samples" && pwd)
WORK=${2:-build/demo}
rm -rf "$WORK"
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
cp "$SAMPLES"/*.COM "$WORK"
cd "$WORK"
# The program under the name a user types.
PATH=$(dirname "$BIN"):$PATH
export PATH

# Shows the command (masks and /MACRO? quoted, as the shell needs them), runs it, shows what it printed.
show() {
  line="\$"
  for word in "$@"; do
    case $word in
      *[*?]*) line="$line '$word'" ;;
      *) line="$line $word" ;;
    esac
  done
  echo "$line"
  "$@" || true
  echo
}

show varnoxel /NOCFG /EXT /MACROj /YARAhello.yar /CLAMhello.ldb /JSONhello.json 'HELLO*.COM'
show cat _outexe.inc
show cat hello.yar
show cat hello.ldb
# A program of the same kind that does not start the same way.
printf '\353\001\220\264\002\262\041\315\041\303' > OTHER.COM
if command -v yara >/dev/null 2>&1; then
  show yara hello.yar .
fi
if command -v clamscan >/dev/null 2>&1; then
  show clamscan --no-summary -d hello.ldb HELLO1.COM HELLO2.COM HELLO3.COM OTHER.COM
fi
# Which macro makes the samples agree, found by the program itself.
show varnoxel /NOCFG /NOHEAD /NOPAS /MACRO? 'HELLO*.COM'
echo "The files of the demo are in $WORK"
