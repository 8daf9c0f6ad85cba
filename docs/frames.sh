#!/bin/sh
# Remakes the README's frames of the stored intro with the kit:
#   docs/frames.sh [BUILD_DIR]   (default: build)
# Each VGA pixel becomes 5 x 6 pixels, so the 320 x 200 screen shows at 4:3.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
frames=$(mktemp -d)
trap 'rm -rf "$frames"' EXIT
"$build/bin/retrace" trace "$build/stored.block" --max-frames 600 --frames-dir "$frames" >/dev/null
for shot in "20 opening" "60 wipe" "150 reveal" "600 scroller"; do
  set -- $shot
  convert "$frames/$(printf 'frame-%06d.png' "$1")" -filter point -resize '1600x1200!' "PNG8:docs/$2.png"
done
