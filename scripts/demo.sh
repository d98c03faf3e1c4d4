#!/bin/sh
# Runs varnoxel on the sample programs the project ships, in a scratch copy of
# samples/ so that the files it writes do not land in the tree: the listing, the
# include file, a YARA rule and a ClamAV signature, then (where the scanners are
# installed) yara and clamscan on the samples and on a file that is none of them.
set -e
BIN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
SAMPLES=$(cd "$(dirname "$0")/../samples" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cp "$SAMPLES"/*.COM "$WORK"
cd "$WORK"
echo "\$ varnoxel /NOCFG /EXT /MACROj /YARAhello.yar /CLAMhello.ldb 'HELLO*.COM' | iconv -f CP437"
"$BIN" /NOCFG /EXT /MACROj /YARAhello.yar /CLAMhello.ldb 'HELLO*.COM' > report.txt
iconv -f CP437 -t UTF-8 report.txt
echo
echo "\$ cat _outexe.inc"
cat _outexe.inc
echo
echo "\$ cat hello.yar"
cat hello.yar
echo
echo "\$ cat hello.ldb"
cat hello.ldb
# A program of the same kind that does not start the same way.
printf '\353\001\220\264\002\262\041\315\041\303' > OTHER.COM
if command -v yara >/dev/null 2>&1; then
  echo
  echo "\$ yara hello.yar HELLO1.COM HELLO2.COM HELLO3.COM OTHER.COM"
  for f in HELLO1.COM HELLO2.COM HELLO3.COM OTHER.COM; do
    yara hello.yar "$f" | grep -q . && echo "$f: matched" || echo "$f: no match"
  done
fi
if command -v clamscan >/dev/null 2>&1; then
  echo
  echo "\$ clamscan --no-summary -d hello.ldb HELLO1.COM HELLO2.COM HELLO3.COM OTHER.COM"
  clamscan --no-summary -d hello.ldb HELLO1.COM HELLO2.COM HELLO3.COM OTHER.COM || true
fi
