#!/bin/sh
# Runs a DOS program in DOSBox, unattended, on a private Xvfb display.
#   dosbox_run.sh PROGRAM.EXE WORKDIR STEP...
# A STEP is a number of seconds to wait, "shot" (DOSBox's screenshot key,
# waiting until the picture is written) or "key" (a space bar keystroke).
# The steps start once the DOSBox window exists. Leaves in WORKDIR:
# OUT.TXT (the program's standard output), STATUS.TXT (its exit status read
# back with "if errorlevel": status0, status1 or status2+), cap/*.png.
# With DOSBOX_CONSOLE=1 the program writes to the console instead, and
# DOSBox waits for one more key once it has ended (a screenshot of the
# text screen can be taken then).
set -eu
program=$1
work=$2
shift 2
mkdir -p "$work/drive" "$work/cap"
work=$(cd "$work" && pwd)  # DOSBox reads the paths in its config as it likes
cp "$program" "$work/drive/INTRO.EXE"
run='INTRO.EXE > OUT.TXT' after='rem'
[ "${DOSBOX_CONSOLE:-}" != 1 ] || { run='INTRO.EXE'; after='pause > NUL'; }
# DOSBox does not expand %errorlevel%, so the status is read back this way.
printf '%s\r\n' '@echo off' "$run" \
  'if errorlevel 2 goto two' 'if errorlevel 1 goto one' \
  'echo status0> STATUS.TXT' 'goto end' \
  ':one' 'echo status1> STATUS.TXT' 'goto end' \
  ':two' 'echo status2+> STATUS.TXT' ':end' "$after" > "$work/drive/RUN.BAT"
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
cycles=fixed 20000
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

. "$(dirname "$0")/../support/xvfb.sh"
dosbox_pid=""
cleanup() {
  [ -z "$dosbox_pid" ] || kill "$dosbox_pid" 2>/dev/null || true
  xvfb_stop
}
trap cleanup EXIT INT TERM

xvfb_start 800x600x24 "$work/xvfb.log"
SDL_AUDIODRIVER=dummy dosbox -conf "$work/dosbox.conf" -noconsole >"$work/dosbox.log" 2>&1 &
dosbox_pid=$!

window=""
i=0
while [ -z "$window" ]; do
  # A program that ends at once may take DOSBox away before its window shows.
  if ! kill -0 "$dosbox_pid" 2>/dev/null; then
    [ $# -eq 0 ] || { echo "DOSBox ended before its window could take keys" >&2; exit 1; }
    break
  fi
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
