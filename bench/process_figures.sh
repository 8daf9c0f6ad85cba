#!/bin/sh
# Whole-process figures of our Linux player against Debian's DOSBox playing
# our DOS export of the same intro, under one private Xvfb, at the same
# window size, in alternating runs:
#   bench/process_figures.sh [--music SOURCES] [--intro FILE] [--windows FILE.exe] [BUILD_DIR]
# For each program: CPU time per second over PLAY seconds of the scroller
# (every thread's time on a CPU, from /proc/PID/task/*/schedstat, in ns),
# the X server's CPU meanwhile, peak resident memory, and the time from the
# start until its window shows. For our players also the CPU per second of
# each phase (opening, wipe, reveal, scroller). In each round also the
# floor: bench's window_floor, a 960x720 window that only sleeps to each
# retrace, looks at the display and sends one small drawing request, so
# the least any window that shows every retrace costs on this machine (and
# the X server for it), measured the same way over the same span. Then
# `retrace play --stats` over the same span for the pacing figures.
# Silent by default: the stored block (which carries no music) exported
# with --exe, against DOSBox with its sound off.
#   --music SOURCES  with music instead: the player exported with --exe
#                    from SOURCES (a folder holding intro.toml with
#                    [music], e.g. content/) against DOSBox playing the
#                    --dos export of the same sources through its Sound
#                    Blaster 16; both play into one private PulseAudio
#                    server with a null sink (no sound card needed), whose
#                    CPU is shown beside the X server's
#   --intro FILE     the Linux player to measure instead of the export (as
#                    it is: with the music it carries, if any)
#   --windows FILE   also a Windows player (intro.exe carrying the same
#                    block) under Wine on the same Xvfb; wineserver's CPU
#                    is shown beside it
# Settings (environment): RUNS (rounds of alternating runs, 1), PLAY
# (seconds of scroller measured, 20), LEAD (seconds from the start before
# measuring, 5: the scroller begins 2.7 s into the intro, DOSBox needs about
# a second to start the program), SCREEN (the Xvfb screen, 1280x800: our
# window opens at 960x720 there), DOSBOX_CYCLES (auto, DOSBox's default).
# Needs: Xvfb, xdotool, dosbox, /usr/bin/time (Debian packages xvfb,
# xdotool, dosbox, time), wine for --windows, and for --music pulseaudio
# and pactl (packages pulseaudio, pulseaudio-utils; for this script only).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
intro="" windows="" music=""
while [ $# -gt 0 ]; do
  case "$1" in
    --intro) intro=$(realpath "$2"); shift 2 ;;
    --windows) windows=$(realpath "$2"); shift 2 ;;
    --music) music=$(realpath "$2"); shift 2 ;;
    -h|--help) sed -n '2,/^set -eu/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option $1 (--music SOURCES, --intro FILE, --windows FILE)" >&2; exit 2 ;;
    *) break ;;
  esac
done
. "$root/bench/common.sh"
runs=${RUNS:-1}
play=${PLAY:-20}
lead=${LEAD:-5}
screen=${SCREEN:-1280x800}
cycles=${DOSBOX_CYCLES:-auto}
floor=$build/bench/window_floor
need_built "$retrace" "$block" "$floor" ${intro:+"$intro"} ${windows:+"$windows"}
# What both play: the stored block, or the sources with their music.
played=${music:-$block}
machine_line
tools="Xvfb xdotool dosbox /usr/bin/time"
[ -z "$windows" ] || tools="$tools wine"
[ -z "$music" ] || tools="$tools pulseaudio pactl"
for t in $tools; do
  command -v "$t" >/dev/null 2>&1 || { echo "missing $t (scripts/setup installs it)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/retrace-figures.XXXXXX")
. "$root/tests/support/xvfb.sh"
run_pid="" pulse_pid=""
cleanup() {
  [ -z "$run_pid" ] || kill "$run_pid" 2>/dev/null || true
  [ -z "$pulse_pid" ] || { kill "$pulse_pid" 2>/dev/null; wait "$pulse_pid" 2>/dev/null; } || true
  [ -z "$windows" ] || WINEPREFIX="$work/wine" wineserver -k 2>/dev/null || true
  xvfb_stop
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# calc EXPRESSION FORMAT: arithmetic on decimals, by awk.
calc() { awk "BEGIN { printf \"$2\", $1 }"; }
# ns on a CPU (user and system) of every thread of a process so far.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f", s }'; }
# sleep_to T: sleeps until the time T (as from now).
sleep_to() { sleep "$(calc "($1 - $(now) > 0) ? $1 - $(now) : 0" %.3f)"; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

xvfb_start "${screen}x24" "$work/xvfb.log"
if [ -z "$music" ]; then
  export SDL_AUDIODRIVER=dummy
else
  # A sound server of our own with a sink that plays to nowhere, at the
  # music's rate; SDL 2 (ours) and SDL 1.2 (DOSBox's) both talk to it.
  mkdir -p "$work/pulse"
  cat > "$work/pulse/default.pa" <<PA
load-module module-null-sink sink_name=bench rate=48000
set-default-sink bench
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/pulse/native
PA
  HOME="$work/pulse" XDG_RUNTIME_DIR="$work/pulse" pulseaudio -n -F "$work/pulse/default.pa" \
    --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=file:"$work/pulse/log" \
    >/dev/null 2>&1 &
  pulse_pid=$!
  export PULSE_SERVER="unix:$work/pulse/native"
  i=0
  until pactl info >/dev/null 2>&1; do
    i=$((i + 1)); [ $i -lt 100 ] || { echo "PulseAudio did not start (its log: $work/pulse/log)" >&2; exit 1; }
    sleep 0.1
  done
  # Ours finds the server by PULSE_SERVER and plays into it directly; DOSBox's
  # SDL 1.2 is told below.
fi
# Our player: as given, or exported from what is played (the stored block
# carries no music; sources carry theirs).
if [ -z "$intro" ]; then
  intro=$work/intro
  "$retrace" export --exe "$played" -o "$intro"
fi

# The player's phases in retraces, as retrace info finds them in the block.
phase() { "$retrace" info "$played" | awk -v p="$1" '$1 == p && $4 == "retrace" { sub(",", "", $5); print $5 }'; }
wipe=$(phase wipe) reveal=$(phase reveal) scroller=$(phase scroller)
[ -n "$reveal" ] || { echo "cannot find where the phases begin in $block" >&2; exit 1; }
# seconds of retrace N from the start of the graphics mode (frame 1 = the first wait).
at_frame() { calc "($1 - 1) * 800 * 449 / 25175000" %.4f; }

# measure NAME CLASS PHASES COMMAND...: runs COMMAND under /usr/bin/time -v,
# waits for a visible window of X class CLASS, measures each phase (if
# PHASES is yes) and the scroller span, sends a key and waits for the end.
# Sets NAME_* variables for the report (appended over runs, one per line).
measure() {
  name=$1 class=$2 phases=$3
  shift 3
  start=$(now)
  /usr/bin/time -v -o "$work/$name.time" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  run_pid=$!
  window=""
  i=0
  while [ -z "$window" ]; do
    i=$((i + 1)); [ $i -lt 1000 ] || { echo "$name: no window" >&2; exit 1; }
    kill -0 "$run_pid" 2>/dev/null || { echo "$name ended early:" >&2; cat "$work/$name.err" >&2; exit 1; }
    sleep 0.01
    window=$(xdotool search --onlyvisible --class "$class" 2>/dev/null | head -n 1 || true)
  done
  shown=$(now)
  pid=$(find_pid "$name")
  if [ "$phases" = yes ]; then
    # Each phase without 80 ms at either end (the window is seen within
    # about 20 ms of the mode being set).
    line=""
    for span in "1 $wipe" "$wipe $reveal" "$reveal $scroller"; do
      set -- $span
      a=$(calc "$shown + $(at_frame "$1") + 0.08" %.4f) b=$(calc "$shown + $(at_frame "$2") - 0.08" %.4f)
      sleep_to "$a"; t0=$(now); c0=$(cpu_ns "$pid")
      sleep_to "$b"; t1=$(now); c1=$(cpu_ns "$pid")
      line="$line $(calc "($c1 - $c0) / 1e6 / ($t1 - $t0)" %.2f)"
    done
    eval "${name}_phases=\"\${${name}_phases:-}\$line
\""
  fi
  sleep_to "$(calc "$start + $lead" %.3f)"
  # DOSBox's window changes with the video mode (its OpenGL output makes a
  # new one): look again in the scroller.
  window=$(xdotool search --onlyvisible --class "$class" 2>/dev/null | tail -n 1 || true)
  geometry=$(xdotool getwindowgeometry "$window" | awk '/Geometry:/ {print $2}')
  if [ "$name" = windows ]; then
    pid=$(find_pid "$name")
    wineserver_pid=$(pgrep -n wineserver || true)  # wineserver or wineserver64
  fi
  t0=$(now); c0=$(cpu_ns "$pid"); x0=$(cpu_ns "$xvfb_pid"); w0=$(cpu_ns "${wineserver_pid:-0}")
  s0=$(cpu_ns "${pulse_pid:-0}")
  sleep "$play"
  t1=$(now); c1=$(cpu_ns "$pid"); x1=$(cpu_ns "$xvfb_pid"); w1=$(cpu_ns "${wineserver_pid:-0}")
  s1=$(cpu_ns "${pulse_pid:-0}")
  # Whether it played into the sound server (a stream of its own there).
  if [ -n "$music" ] && [ "$name" != play ] && [ "$name" != floor ]; then
    pactl list short sink-inputs | grep -q . || { echo "$name: no sound reached the sound server" >&2; exit 1; }
  fi
  # The kernel's own peak, for a program that /usr/bin/time does not see
  # directly (Wine's) and as a check on it.
  hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key --clearmodifiers space
  i=0
  while kill -0 "$run_pid" 2>/dev/null; do
    i=$((i + 1)); [ $i -lt 100 ] || { echo "$name did not end on a key" >&2; exit 1; }
    sleep 0.1
  done
  wait "$run_pid" || { echo "$name failed:" >&2; cat "$work/$name.err" >&2; exit 1; }
  run_pid=""
  peak=$(awk -F': ' '/Maximum resident/ {print $2}' "$work/$name.time")
  [ "$name" != windows ] || peak=$hwm
  values="$(calc "($c1 - $c0) / 1e6 / ($t1 - $t0)" %.2f) $(calc "($x1 - $x0) / 1e6 / ($t1 - $t0)" %.2f)"
  values="$values $peak $hwm $(calc "($shown - $start) * 1000" %.0f)"
  values="$values $(calc "($w1 - $w0) / 1e6 / ($t1 - $t0)" %.2f) $geometry"
  values="$values $(calc "($s1 - $s0) / 1e6 / ($t1 - $t0)" %.2f)"
  eval "${name}_runs=\"\${${name}_runs:-}\$values
\""
}

# find_pid NAME: the measured process of a run (its window's owner).
find_pid() {
  case "$1" in
    windows)
      # Wine names the program's process after the file (as the kernel
      # keeps it, at most 15 characters); launchers before it come and go.
      p=$(pgrep -n -x "$(basename "$windows" | cut -c1-15)" || true) ;;
    *) p=$(ps -o pid= --ppid "$run_pid" | head -n 1 | tr -d ' ') ;;
  esac
  echo "$p"
}

# DOSBox's configuration for our window's size: its plain software output
# (surface) and the normal scaler at 2x or 3x with aspect correction give
# 640x480 or 960x720; any other size needs its OpenGL output to stretch.
dosbox_conf() {
  case "$1" in
    640x480) output=surface scaler=normal2x winres=original ;;
    960x720) output=surface scaler=normal3x winres=original ;;
    *) output=opengl scaler=none winres=$1 ;;
  esac
  mkdir -p "$work/drive"
  "$retrace" export --dos "$played" -o "$work/drive/INTRO.EXE"
  if [ -n "$music" ]; then
    sound="nosound=false
rate=48000
[sblaster]
sbtype=sb16"
  else
    sound="nosound=true"
  fi
  cat > "$work/dosbox.conf" <<CONF
[sdl]
fullscreen=false
output=$output
windowresolution=$winres
[render]
frameskip=0
aspect=true
scaler=$scaler
[cpu]
cycles=$cycles
[mixer]
$sound
[autoexec]
mount c "$work/drive"
c:
INTRO.EXE
exit
CONF
}

if [ -n "$windows" ]; then
  export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wineboot -i >/dev/null 2>&1 || true
  wineserver -p 60 2>/dev/null || true  # kept alive between runs
fi

echo "Xvfb $DISPLAY at $screen; $lead s lead, $play s of scroller measured per program, $runs round(s)"
echo "phases of the block in retraces: opening 1-$((wipe - 1)), wipe $wipe-$((reveal - 1)), reveal $reveal-$((scroller - 1)), scroller from $scroller"
echo "load average before: $(load)"
round=0
while [ $round -lt "$runs" ]; do
  round=$((round + 1))
  measure ours intro yes "$intro"
  [ -n "${output:-}" ] || dosbox_conf "$(echo "$ours_runs" | awk 'NF { g = $7 } END { print g }')"
  # SDL 1.2 names the sound server pulse (unused when DOSBox's sound is off).
  dosbox_audio=dummy
  [ -z "$music" ] || dosbox_audio=pulse
  measure dosbox dosbox no env SDL_AUDIODRIVER=$dosbox_audio dosbox -conf "$work/dosbox.conf" -noconsole
  measure floor window_floor no "$floor"
  [ -z "$windows" ] || measure windows "$(basename "$windows")" yes wine "$windows"
done
echo "load average after: $(load)"

# column NAME K: field K of each run of NAME; median of them.
column() { eval "echo \"\$${1}_runs\"" | awk -v k="$2" 'NF { print $k }'; }
list() { column "$1" "$2" | tr '\n' ' '; }
row() {  # row LABEL K: per run, then the median, for each program, and ours/DOSBox
  o=$(column ours "$2" | median) d=$(column dosbox "$2" | median)
  printf '%s\n  intro:  %s(median %s)\n  dosbox: %s(median %s)\n' "$1" "$(list ours "$2")" "$o" "$(list dosbox "$2")" "$d"
  [ -z "$windows" ] || printf '  windows: %s(median %s)\n' "$(list windows "$2")" "$(column windows "$2" | median)"
  # The ratio within each round, then their range.
  printf '  intro/dosbox per round: %s\n' "$(paste -d' ' "$work/o.$2" "$work/d.$2" 2>/dev/null | awk '{ printf "%.3f ", $1 / $2 }')"
  [ -z "$windows" ] || printf '  windows/dosbox per round: %s\n' "$(paste -d' ' "$work/w.$2" "$work/d.$2" | awk '{ printf "%.3f ", $1 / $2 }')"
}
for k in 1 2 3 4 5; do
  column ours $k >"$work/o.$k"
  column dosbox $k >"$work/d.$k"
  [ -z "$windows" ] || column windows $k >"$work/w.$k"
  column floor $k >"$work/f.$k"
done
echo
echo "windows: intro $(column ours 7 | head -n 1), dosbox $(column dosbox 7 | head -n 1)"
row "CPU ms per s of scroller" 1
row "X server's CPU ms per s meanwhile" 2
[ -z "$music" ] || echo "sound server's CPU ms per s meanwhile: intro $(list ours 8), dosbox $(list dosbox 8)"
row "peak resident KiB (whole run, /usr/bin/time)" 3
row "peak resident KiB at the end of the scroller (VmHWM)" 4
row "ms from start to a visible window" 5
[ -z "$windows" ] || echo "wineserver's CPU ms per s meanwhile: $(list windows 6)"
echo
echo "floor: a window that only wakes and sends one request each retrace (window_floor, $(column floor 7 | head -n 1)),"
echo "the least any window that shows every retrace costs on this machine, same Xvfb, same span:"
printf '  CPU ms per s: %s(median %s)\n' "$(list floor 1)" "$(column floor 1 | median)"
printf "  X server's CPU ms per s meanwhile: %s(median %s)\n" "$(list floor 2)" "$(column floor 2 | median)"
[ -z "$music" ] || printf "  sound server's CPU ms per s meanwhile: %s\n" "$(list floor 8)"
printf '  floor/dosbox per round: %s\n' "$(paste -d' ' "$work/f.1" "$work/d.1" | awk '{ printf "%.3f ", $1 / $2 }')"
printf '  intro/floor per round: %s\n' "$(paste -d' ' "$work/o.1" "$work/f.1" | awk '{ printf "%.3f ", $1 / $2 }')"
echo
echo "CPU ms per s of each phase (opening, wipe, reveal, scroller; 80 ms trimmed at either end):"
printf '%s' "$ours_phases" | awk -v s="$(list ours 1)" 'BEGIN { n = split(s, sc, " ") } NF { printf "  intro   %s %s\n", $0, sc[NR] }'
[ -z "$windows" ] || printf '%s' "$windows_phases" |
  awk -v s="$(list windows 1)" 'BEGIN { n = split(s, sc, " ") } NF { printf "  windows %s %s\n", $0, sc[NR] }'
echo
if [ -n "$music" ]; then
  echo "with music: $played, both into PulseAudio's null sink at 48,000 Hz; DOSBox's Sound Blaster 16"
  echo "DOSBox: output=$output scaler=$scaler aspect=true windowresolution=$winres cycles=$cycles, sound on"
else
  echo "silent: the stored block; our player exported with --exe"
  echo "DOSBox: output=$output scaler=$scaler aspect=true windowresolution=$winres cycles=$cycles, sound off"
fi
echo
measure play retrace no "$retrace" play --stats "$played"
echo "retrace play --stats (same span):"
cat "$work/play.err"
