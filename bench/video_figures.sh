#!/bin/sh
# How long the default video exports of the stored intro take, on every core
# and on two (taskset -c 0,1), against the length of the video, and how
# close they are to the lossless export (SSIM, ffmpeg's ssim filter, frame by
# frame): in yuv420p against the lossless frames converted the same way (what
# the encoder lost), and in RGB (what the 4:2:0 colours lose as well):
#   bench/video_figures.sh [BUILD_DIR]
# Settings (environment): RUNS (alternating rounds, 3), CORES (the two-core
# set, 0,1), OTHER (another build's retrace, timed beside ours in each round),
# INTRO (what to export: the stored block, silent, unless given; content/
# times the same intro with its music).
# Needs ffmpeg and taskset (Debian packages ffmpeg, util-linux).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
need_built "$retrace" "$block"
intro=${INTRO:-$block}
runs=${RUNS:-3}
cores=${CORES:-0,1}
work=$(mktemp -d "${TMPDIR:-/tmp}/retrace-video.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

# timed NAME COMMAND...: wall seconds of COMMAND, appended to $work/time.NAME.
timed() {
  name=$1
  shift
  t0=$(now)
  "$@"
  t1=$(now)
  awk "BEGIN { printf \"%.2f\n\", $t1 - $t0 }" >>"$work/time.$name"
}

"$retrace" export --video "$intro" --lossless -o "$work/lossless.mkv"
length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/lossless.mkv")
machine_line
echo "the video lasts $length s"
round=0
while [ $round -lt "$runs" ]; do
  round=$((round + 1))
  for ext in mp4 webm; do
    timed "ours.$ext" "$retrace" export --video "$intro" -o "$work/ours.$ext"
    [ -z "${OTHER:-}" ] || timed "other.$ext" "$OTHER" export --video "$intro" -o "$work/other.$ext"
    timed "ours2.$ext" taskset -c "$cores" "$retrace" export --video "$intro" -o "$work/ours.$ext"
    [ -z "${OTHER:-}" ] || timed "other2.$ext" taskset -c "$cores" "$OTHER" export --video "$intro" -o "$work/other.$ext"
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# ssim FILE: both comparisons, frames renumbered so that the containers'
# different time bases cannot pair the wrong frames.
ssim() {
  n="settb=1/70,setpts=N"
  y=$(ffmpeg -hide_banner -i "$1" -i "$work/lossless.mkv" -lavfi \
      "[0:v]$n[a];[1:v]$n,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p[b];[a][b]ssim" \
      -f null - 2>&1 | grep -o 'All:[0-9.]*' | tail -n 1)
  r=$(ffmpeg -hide_banner -i "$1" -i "$work/lossless.mkv" -lavfi \
      "[0:v]$n,scale=in_color_matrix=bt709:in_range=tv,format=gbrp[a];[1:v]$n,format=gbrp[b];[a][b]ssim" \
      -f null - 2>&1 | grep -o 'All:[0-9.]*' | tail -n 1)
  echo "SSIM yuv420p ${y#All:}, RGB ${r#All:}"
}
for who in ours ${OTHER:+other}; do
  for ext in mp4 webm; do
    all=$(median <"$work/time.$who.$ext") two=$(median <"$work/time.${who}2.$ext")
    printf '%-5s %-4s  every core %5s s (%s x real time; %s)  cores %s %5s s (%s x; %s)  %s bytes  %s\n' \
      "$who" "$ext" "$all" "$(awk "BEGIN { printf \"%.1f\", $length / $all }")" \
      "$(tr '\n' ' ' <"$work/time.$who.$ext" | sed 's/ $//')" "$cores" "$two" \
      "$(awk "BEGIN { printf \"%.1f\", $length / $two }")" "$(tr '\n' ' ' <"$work/time.${who}2.$ext" | sed 's/ $//')" \
      "$(stat -c %s "$work/$who.$ext")" "$(ssim "$work/$who.$ext")"
  done
done
