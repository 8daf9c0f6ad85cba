#!/bin/sh
# How long the default video exports take, on every core and on two
# (taskset -c 0,1), against the length of the video, and how close they are
# to the lossless export (SSIM, ffmpeg's ssim filter, frame by frame): in
# yuv420p against the lossless frames converted the same way (what the
# encoder lost), and in RGB (what the 4:2:0 colours lose as well):
#   bench/video_figures.sh [BUILD_DIR]
# Two intros by default: the stored block (silent) and content/ (the same
# kind of intro with its music, so the audio track's cost is in the times).
# Settings (environment): RUNS (alternating rounds, 3), CORES (the two-core
# set, 0,1; on a machine where others build on the first cores, pick idle
# ones), OTHER (another build's retrace, timed beside ours in each round),
# INTRO (one intro to export instead of both), EXTS (the kinds, "mp4 webm").
# Needs ffmpeg and taskset (Debian packages ffmpeg, util-linux).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
need_built "$retrace" "$block"
intros=${INTRO:-"$block $root/content"}
runs=${RUNS:-3}
cores=${CORES:-0,1}
exts=${EXTS:-mp4 webm}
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

machine_line
echo "two cores: $cores"
for intro in $intros; do
  rm -f "$work"/time.* "$work"/*.mp4 "$work"/*.webm
  "$retrace" export --video "$intro" --lossless -o "$work/lossless.mkv"
  length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/lossless.mkv")
  audio=$(ffprobe -v error -select_streams a -show_entries stream=codec_name -of csv=p=0 "$work/lossless.mkv")
  if [ -n "$audio" ]; then sound="with music"; else sound=silent; fi
  echo "$intro: the video lasts $length s, $sound"
  round=0
  while [ $round -lt "$runs" ]; do
    round=$((round + 1))
    for ext in $exts; do
      timed "ours.$ext" "$retrace" export --video "$intro" -o "$work/ours.$ext"
      [ -z "${OTHER:-}" ] || timed "other.$ext" "$OTHER" export --video "$intro" -o "$work/other.$ext"
      timed "ours2.$ext" taskset -c "$cores" "$retrace" export --video "$intro" -o "$work/ours2.$ext"
      [ -z "${OTHER:-}" ] || timed "other2.$ext" taskset -c "$cores" "$OTHER" export --video "$intro" -o "$work/other2.$ext"
    done
  done
  echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
  # One line for each build, kind and set of cores: the video differs with
  # the cores (its encoders' threads, an .mp4's parts).
  for who in ours ${OTHER:+other}; do
    for ext in $exts; do
      for set in all two; do
        name=$who$([ $set = all ] || echo 2).$ext
        t=$(median <"$work/time.$name")
        printf '%-5s %-4s  %-12s %5s s (%s x real time; %s)  %s bytes  %s\n' "$who" "$ext" \
          "$([ $set = all ] && echo "every core" || echo "cores $cores")" "$t" \
          "$(awk "BEGIN { printf \"%.1f\", $length / $t }")" "$(tr '\n' ' ' <"$work/time.$name" | sed 's/ $//')" \
          "$(stat -c %s "$work/$name")" "$(ssim "$work/$name")"
      done
    done
  done
done
