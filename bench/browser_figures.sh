#!/bin/sh
# Our web page against js-dos 8.4.1 playing our DOS export of the same block,
# in Debian's Chromium (headless, no GPU, so compositing is software),
# 960 x 720, served from 127.0.0.1; alternating runs of a blank page, our page
# and js-dos:
#   bench/browser_figures.sh [BUILD_DIR]
# For each: the CPU of all the browser's processes over PLAY seconds of the
# scroller (% of one core), their memory (PSS, shared pages counted once)
# over the blank page's, the first frame after navigation and when the intro
# itself starts (js-dos starts its own DOS first), and the bytes served.
# The same for an intro with music (MUSIC, the stored intro's sources in
# content/ unless it names other sources with [music]): our page of it
# ("music") against js-dos playing our DOS export of it through a Sound
# Blaster 16 ("jsdos-music"). Both wait for a click, sent GESTURE seconds
# after navigation began; their first frames are timed from it, and the
# level of what reaches the speakers shows the music playing.
# Settings (environment): RUNS (5), PLAY (20), LEAD (5: seconds from the
# intro's start; the scroller begins 2.7 s in), GESTURE (2), PAGES
# (ours,jsdos,music,jsdos-music), MUSIC, OTHER (NAME=PAGE.html,...: more
# pages of ours, e.g. another build's, each measured as NAME when PAGES
# names it; one with a start screen is clicked like ours).
# Needs chromium and nodejs (Debian), js-dos and playwright-core (npm ci in
# bench/web, done here when missing). About 15 minutes with the defaults.
# Ends with status 1 if a run with music played no sound.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
need_built "$retrace" "$block"
machine_line
chromium=$(command -v chromium || true)
node=$(command -v node || command -v nodejs || true)
[ -n "$chromium" ] && [ -n "$node" ] || { echo "needs chromium and node (scripts/setup installs them)" >&2; exit 1; }
web=$root/bench/web
[ -d "$web/node_modules/js-dos" ] && [ -d "$web/node_modules/playwright-core" ] ||
  (cd "$web" && npm ci --no-audit --no-fund --loglevel=error)

work=$(mktemp -d "${TMPDIR:-/tmp}/retrace-browser.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
"$retrace" export --web "$block" -o "$work/intro.html"
"$retrace" export --dos "$block" -o "$work/INTRO.EXE"
music=${MUSIC:-$root/content/intro.toml}
"$retrace" export --web "$music" -o "$work/music.html"
"$retrace" export --dos "$music" -o "$work/MUSIC.EXE"
for other in $(echo "${OTHER:-}" | tr ',' ' '); do cp "${other#*=}" "$work/${other%%=*}.html"; done
"$node" "$web/browser_figures.mjs" --work "$work" --chromium "$chromium" \
  --jsdos "$web/node_modules/js-dos/dist" --runs "${RUNS:-5}" --play "${PLAY:-20}" \
  --lead "${LEAD:-5}" --gesture "${GESTURE:-2}" --pages "${PAGES:-ours,jsdos,music,jsdos-music}"
[ -z "${KEEP_SHOTS:-}" ] || cp "$work"/*.png "$KEEP_SHOTS"/
