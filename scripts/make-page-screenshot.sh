#!/bin/sh
# Makes the README's picture of the page (/PAGE): the worked example of the
# README on the sample programs the project ships, its page drawn by Debian's
# chromium, headless, into docs/page.png. Give the built program first, the
# picture's path second (by default docs/page.png).
set -e
BIN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${2:-$ROOT/docs/page.png}
command -v chromium >/dev/null 2>&1 || { echo "chromium is not installed (scripts/install-deps.sh --tests)" >&2; exit 1; }
WORK=$(mktemp -d /tmp/samples.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
cp "$ROOT"/samples/*.COM "$WORK"
cd "$WORK"
# The same day in every picture: the rules' metadata does not change it.
SOURCE_DATE_EPOCH=0 "$BIN" /NOCFG /NOHEAD /NOCON /ASM /MACROj /YARAhello.yar /CLAMhello.ldb /PAGEhello.html 'HELLO*.COM'
# Root (a container) has no sandbox to give the browser.
SANDBOX=
[ "$(id -u)" -eq 0 ] && SANDBOX=--no-sandbox
chromium --headless $SANDBOX --disable-gpu --hide-scrollbars --no-first-run --window-size=1000,1900 \
  --user-data-dir="$WORK/profile" --screenshot="$WORK/page.png" "file://$WORK/hello.html" 2>/dev/null
mkdir -p "$(dirname "$OUT")"
cp "$WORK/page.png" "$OUT"
echo "$OUT"
