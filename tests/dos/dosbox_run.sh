#!/bin/sh
# Runs a DOS program in DOSBox, unattended, on a private Xvfb display.
#   dosbox_run.sh PROGRAM.EXE WORKDIR STEP...
# A STEP is a number of seconds to wait, "shot" (DOSBox's screenshot key,
# waiting until the picture is written) or "key" (a space bar keystroke).
# The steps start once the DOSBox window exists. Leaves in WORKDIR:
# OUT.TXT (the program's standard output), STATUS.TXT (its exit status read
# back with "if errorlevel": status0, status1 or status2+), cap/*.png.
set -eu
program=$1
work=$2
shift 2
mkdir -p "$work/drive" "$work/cap"
cp "$program" "$work/drive/INTRO.EXE"
# DOSBox does not expand %errorlevel%, so the status is read back this way.
printf '%s\r\n' '@echo off' 'INTRO.EXE > OUT.TXT' \
  'if errorlevel 2 goto two' 'if errorlevel 1 goto one' \
  'echo status0> STATUS.TXT' 'goto end' \
  ':one' 'echo status1> STATUS.TXT' 'goto end' \
  ':two' 'echo status2+> STATUS.TXT' ':end' > "$work/drive/RUN.BAT"
cat > "$work/dosbox.conf" <<CONF
[sdl]
fullscreen=false
output=surface
[dosbox]
machine=svga_s3
memsize=16
captures=$work/cap
[render]
frameskip=0
aspect=false
[cpu]
core=normal
cputype=auto
cycles=fixed 50000
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[dos]
xms=true
ems=false
umb=false
[autoexec]
mount c "$work/drive"
c:
call RUN.BAT
exit
CONF

xvfb_pid=""
dosbox_pid=""
cleanup() {
  [ -z "$dosbox_pid" ] || kill "$dosbox_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT INT TERM

# A display of our own: Xvfb picks a free number and reports it.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
i=0
while [ ! -s "$work/display" ]; do
  i=$((i + 1)); [ $i -lt 100 ] || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
DISPLAY=:$(cat "$work/display")
export DISPLAY
SDL_AUDIODRIVER=dummy dosbox -conf "$work/dosbox.conf" -noconsole >"$work/dosbox.log" 2>&1 &
dosbox_pid=$!

window=""
i=0
while [ -z "$window" ]; do
  i=$((i + 1)); [ $i -lt 100 ] || { echo "no DOSBox window" >&2; exit 1; }
  sleep 0.1
  window=$(xdotool search --onlyvisible --class dosbox 2>/dev/null | head -n 1 || true)
  # Mapped is not yet focusable: try until the focus takes.
  [ -z "$window" ] || xdotool windowfocus --sync "$window" 2>/dev/null || window=""
done

shots=0
for step in "$@"; do
  case "$step" in
    shot)
      shots=$((shots + 1))
      xdotool key --clearmodifiers ctrl+F5
      i=0
      while [ "$(ls "$work/cap" | grep -c '\.png$' || true)" -lt $shots ]; do
        i=$((i + 1)); [ $i -lt 50 ] || { echo "no screenshot written" >&2; exit 1; }
        sleep 0.1
      done
      ;;
    key) xdotool key --clearmodifiers space ;;
    *) sleep "$step" ;;
  esac
done

# The program should end on the last key; give DOSBox a moment to exit.
i=0
while kill -0 "$dosbox_pid" 2>/dev/null; do
  i=$((i + 1)); [ $i -lt 100 ] || { echo "DOSBox did not exit" >&2; exit 1; }
  sleep 0.1
done
wait "$dosbox_pid" || true
dosbox_pid=""
