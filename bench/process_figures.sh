#!/bin/sh
# Whole-process figures of our window player against Debian's DOSBox playing
# our DOS export of the same block, one after the other under one private
# Xvfb, at the same window size:
#   bench/process_figures.sh [BUILD_DIR]
# For each program: CPU time per second over PLAY seconds of the scroller
# (read from /proc/PID/stat, 10 ms ticks), the whole run's CPU time and peak
# resident memory (/usr/bin/time -v), and the time from start until its
# window shows. Then `retrace play --stats` over the same span for the pacing
# figures and the time to the first retrace.
# Settings (environment): PLAY (seconds of scroller measured, 20),
# LEAD (seconds from start before measuring, 5: the scroller begins 2.7 s
# into the intro, DOSBox needs about a second to start the program),
# SCREEN (the Xvfb screen, 1280x800: our window opens at 960x720 there), DOSBOX_CYCLES (auto, DOSBox's default).
# Needs: Xvfb, xdotool, dosbox, /usr/bin/time (Debian packages xvfb,
# xdotool, dosbox, time).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
play=${PLAY:-20}
lead=${LEAD:-5}
screen=${SCREEN:-1280x800}
cycles=${DOSBOX_CYCLES:-auto}
intro=$build/bin/intro
retrace=$build/bin/retrace
block=$build/stored.block
for f in "$intro" "$retrace" "$block"; do
  [ -e "$f" ] || { echo "missing $f: build first (cmake --build $build)" >&2; exit 1; }
done
for t in Xvfb xdotool dosbox /usr/bin/time; do
  command -v "$t" >/dev/null 2>&1 || { echo "missing $t (scripts/setup installs it)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/retrace-figures.XXXXXX")
xvfb_pid=""
run_pid=""
cleanup() {
  [ -z "$run_pid" ] || kill "$run_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || { kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; } || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

now() { date +%s.%N; }
# calc EXPRESSION FORMAT: arithmetic on decimals, by awk.
calc() { awk "BEGIN { printf \"$2\", $1 }"; }
# CPU ticks (user + system) of a process; fields after the command name,
# which is in parentheses and may hold spaces.
ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }
hz=$(getconf CLK_TCK)

# A display of our own at a random high number.
display=""
tries=0
while [ -z "$display" ]; do
  tries=$((tries + 1)); [ $tries -le 20 ] || { echo "Xvfb did not start" >&2; exit 1; }
  n=$(( $(od -An -N2 -tu2 /dev/urandom) % 5000 + 1000 ))
  [ ! -e "/tmp/.X$n-lock" ] || continue
  Xvfb ":$n" -screen 0 "${screen}x24" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  i=0
  while kill -0 "$xvfb_pid" 2>/dev/null && [ $i -lt 100 ]; do
    if DISPLAY=":$n" xdotool getdisplaygeometry >/dev/null 2>&1; then display=":$n"; break; fi
    i=$((i + 1)); sleep 0.1
  done
  if [ -z "$display" ]; then
    kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; xvfb_pid=""
  fi
done
DISPLAY=$display
export DISPLAY
export SDL_AUDIODRIVER=dummy

# measure NAME CLASS COMMAND...: runs COMMAND under /usr/bin/time -v, waits
# for a visible window of X class CLASS, measures the scroller span, sends a
# key and waits for the end. Leaves NAME.* in $work and the window size in
# $geometry.
measure() {
  name=$1 class=$2
  shift 2
  start=$(now)
  /usr/bin/time -v -o "$work/$name.time" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  run_pid=$!
  pid=""
  window=""
  i=0
  while [ -z "$window" ]; do
    i=$((i + 1)); [ $i -lt 200 ] || { echo "$name: no window" >&2; exit 1; }
    kill -0 "$run_pid" 2>/dev/null || { echo "$name ended early:" >&2; cat "$work/$name.err" >&2; exit 1; }
    sleep 0.02
    window=$(xdotool search --onlyvisible --class "$class" 2>/dev/null | head -n 1 || true)
  done
  shown=$(now)
  pid=$(ps -o pid= --ppid "$run_pid" | head -n 1 | tr -d ' ')
  sleep "$(calc "($start + $lead - $(now) > 0) ? $start + $lead - $(now) : 0" %.3f)"
  # DOSBox's window changes with the video mode (its OpenGL output makes a
  # new one): look again in the scroller.
  window=$(xdotool search --onlyvisible --class "$class" 2>/dev/null | tail -n 1 || true)
  geometry=$(xdotool getwindowgeometry "$window" | awk '/Geometry:/ {print $2}')
  t0=$(now); c0=$(ticks "$pid"); x0=$(ticks "$xvfb_pid")
  sleep "$play"
  t1=$(now); c1=$(ticks "$pid"); x1=$(ticks "$xvfb_pid")
  # The kernel's own peak, as a check on /usr/bin/time's.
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
  # ms of CPU per second of scroller, ms to the window, whole-run CPU and peak RSS.
  cpu_per_s=$(calc "($c1 - $c0) * 1000 / $hz / ($t1 - $t0)" %.1f)
  xvfb_per_s=$(calc "($x1 - $x0) * 1000 / $hz / ($t1 - $t0)" %.1f)
  to_window=$(calc "($shown - $start) * 1000" %.0f)
  user=$(awk -F': ' '/User time/ {print $2}' "$work/$name.time")
  sys=$(awk -F': ' '/System time/ {print $2}' "$work/$name.time")
  peak=$(awk -F': ' '/Maximum resident/ {print $2}' "$work/$name.time")
  eval "${name}_cpu=\$cpu_per_s ${name}_xvfb=\$xvfb_per_s ${name}_window=\$to_window ${name}_user=\$user ${name}_sys=\$sys"
  eval "${name}_peak=\$peak ${name}_hwm=\$hwm ${name}_geometry=\$geometry"
}

echo "Xvfb $DISPLAY at $screen; $lead s lead, $play s of scroller measured per program"

measure ours intro "$intro"

# DOSBox at the same window size: its plain software output (surface) and
# the normal scaler at 2x or 3x with aspect correction give 640x480 or
# 960x720; any other size needs its OpenGL output to stretch.
w=${ours_geometry%x*} h=${ours_geometry#*x}
case "$ours_geometry" in
  640x480) output=surface scaler=normal2x winres=original ;;
  960x720) output=surface scaler=normal3x winres=original ;;
  *) output=opengl scaler=none winres=$ours_geometry ;;
esac
mkdir -p "$work/drive"
"$retrace" export --dos "$block" -o "$work/drive/INTRO.EXE"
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
nosound=true
[autoexec]
mount c "$work/drive"
c:
INTRO.EXE
exit
CONF
measure dosbox dosbox dosbox -conf "$work/dosbox.conf" -noconsole

measure play retrace "$retrace" play --stats "$block"

ratio() { calc "$1 / $2" %.2f; }
printf '\n%-44s %14s %14s %8s\n' "" "intro" "dosbox" "ours/dosbox"
printf '%-44s %14s %14s\n' "window" "$ours_geometry" "$dosbox_geometry"
printf '%-44s %14s %14s %8s\n' "CPU ms per s of scroller" "$ours_cpu" "$dosbox_cpu" "$(ratio "$ours_cpu" "$dosbox_cpu")"
printf '%-44s %14s %14s %8s\n' "Xvfb's CPU ms per s meanwhile" "$ours_xvfb" "$dosbox_xvfb" "$(ratio "$ours_xvfb" "$dosbox_xvfb")"
printf '%-44s %14s %14s %8s\n' "peak resident KiB (whole run)" "$ours_peak" "$dosbox_peak" "$(ratio "$ours_peak" "$dosbox_peak")"
printf '%-44s %14s %14s %8s\n' "peak resident KiB at the end of the scroller" "$ours_hwm" "$dosbox_hwm" "$(ratio "$ours_hwm" "$dosbox_hwm")"
printf '%-44s %14s %14s\n' "CPU s user + system (whole run)" "$ours_user + $ours_sys" "$dosbox_user + $dosbox_sys"
printf '%-44s %14s %14s\n' "ms from start to a visible window" "$ours_window" "$dosbox_window"
echo
echo "DOSBox: output=$output scaler=$scaler aspect=true windowresolution=$winres cycles=$cycles, sound off"
echo
echo "retrace play --stats (same span):"
cat "$work/play.err"
