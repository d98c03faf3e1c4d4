#!/bin/sh
# The folders of src/ are layers, listed here from the bottom up. A unit may
# include units of its own layer and of the layers below it, never above.
# Exits 1 and names every include that points up.
set -eu
cd "$(dirname "$0")/../src"
layers="support platform output formats decode options files start signature compare report app"

rank() {
  i=0
  for layer in $layers; do
    [ "$layer" = "$1" ] && { echo "$i"; return; }
    i=$((i + 1))
  done
  echo "-1"
}

status=0
for file in $(find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort); do
  own=${file%%/*}
  own_rank=$(rank "$own")
  if [ "$own_rank" -lt 0 ]; then
    echo "$file: the folder $own is not a layer (add it to scripts/check-layers.sh)"
    status=1
    continue
  fi
  for target in $(sed -n 's|^#include "\([a-z_]*\)/.*"$|\1|p' "$file"); do
    target_rank=$(rank "$target")
    if [ "$target_rank" -lt 0 ] || [ "$target_rank" -gt "$own_rank" ]; then
      echo "$file includes $target/: an include that points up ($own is below $target)"
      status=1
    fi
  done
done
[ "$status" -eq 0 ] && echo "layers: every include points down ($layers)"
exit "$status"
