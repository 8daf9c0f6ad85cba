#!/bin/sh
# The layer check catches what it is for: a copy of src/ with one bad
# include planted in a new file for each rule, each of which it must name.
#   layers_plants.sh LAYERS_CHECK SRC_DIR
set -eu
check=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$2" "$work/src"
cd "$work/src"

# A header of FOLDER, as an include names it.
header() {
  h=$(ls "$1"/*.h | head -n 1)
  [ -n "$h" ] || { echo "no header in src/$1 to plant"; exit 1; }
  echo "$h"
}

# FOLDER|the planted lines (\n between)|what the finding says
cat >"$work/cases" <<CASES
core|#include "$(header formats)"|the player includes
core|#include "../$(header kit)"|the player includes
core|#include <SDL.h>|not a standard header
platform|#include "$(header compose)"|which it may not
compose|#include "$(header opening)"|which it may not
opening|#include "$(header scroller)"|which it may not
compose|#include "core/run_intro.h"|which it may not
scroller|#include "$(header platform/headless)"|the player includes
opening|#include "made_by_the_build.h"|no file of src/
platform/sdl|#include "$(header kit)"|the kit's
formats|#include "$(header kit)"|the kit's
platform/sdl|#include "$(header platform/headless)"|another backend's
platform/desktop|#include "$(header platform/sdl)"|another backend's
platform/sdl|#include "$(header formats)"\nint main() { return 0; }|a main includes
CASES

n=0
while IFS='|' read -r folder lines says; do
  n=$((n + 1))
  printf "$lines\n" >"$folder/planted_$n.cpp"
done <"$work/cases"

status=0
"$check" "$work/src" >"$work/found" 2>&1 && {
  echo "the layer check passed a tree with bad includes planted"
  status=1
}
n=0
while IFS='|' read -r folder lines says; do
  n=$((n + 1))
  if ! grep -F "$folder/planted_$n.cpp:" "$work/found" | grep -qF "$says"; then
    echo "not caught: $lines in src/$folder (expected: ... $says ...)"
    status=1
  fi
done <"$work/cases"
if [ $status -ne 0 ]; then
  echo "the layer check said:"
  cat "$work/found"
else
  echo "all $n planted includes caught"
fi
exit $status
