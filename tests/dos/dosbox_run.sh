#!/bin/sh
# Runs a DOS program in DOSBox, unattended, on a private Xvfb display.
#   dosbox_run.sh PROGRAM.EXE WORKDIR STEP...
# A STEP is a number of seconds to wait, "shot" (DOSBox's screenshot key,
# waiting until the picture is written), "key" (a space bar keystroke),
# "wav" (DOSBox's sound recording key, Ctrl+F6, on or off) or "avi" (its
# video recording key, Ctrl+Alt+F5: pictures and sound, a new file at each
# change of video mode).
# DOSBOX_PAUSE=1 has the program wait for a first "key" step, so that a
# recording can start before it, and DOSBox wait for one more after it.
# DOSBOX_SBTYPE=sb16 (or sbpro2, sb2...) gives the machine a Sound Blaster
# at A220 I7 D1 H5 and sets BLASTER for it; without, there is no sound card.
# DOSBOX_BLASTER=VALUE sets BLASTER to VALUE before the program runs.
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
pause=""
[ "${DOSBOX_PAUSE:-}" != 1 ] || pause=pause
blaster=""
[ -z "${DOSBOX_BLASTER:-}" ] || blaster="set BLASTER=$DOSBOX_BLASTER"
# DOSBox does not expand %errorlevel%, so the status is read back this way.
printf '%s\r\n' '@echo off' $pause "$blaster" "$run" \
  'if errorlevel 2 goto two' 'if errorlevel 1 goto one' \
  'echo status0> STATUS.TXT' 'goto end' \
  ':one' 'echo status1> STATUS.TXT' 'goto end' \
  ':two' 'echo status2+> STATUS.TXT' ':end' "$after" $pause > "$work/drive/RUN.BAT"
sbtype=${DOSBOX_SBTYPE:-none}
nosound=true
[ "$sbtype" = none ] || nosound=false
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
nosound=$nosound
rate=44100
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=$sbtype
sbbase=220
irq=7
dma=1
hdma=5
oplmode=none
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
case " $* " in
  *" avi "*)
    # The server's keymap makes Ctrl+Alt+F5 a console switch; plain F5 it is.
    xkbcomp "$DISPLAY" "$work/keys.xkb" 2>/dev/null
    perl -0pi -e 's/key <FK05> \{[^}]*\}/key <FK05> { [ F5 ] }/' "$work/keys.xkb"
    xkbcomp "$work/keys.xkb" "$DISPLAY" 2>/dev/null ;;
esac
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
    wav) xdotool key --clearmodifiers ctrl+F6 ;;
    avi) xdotool key --clearmodifiers ctrl+alt+F5 ;;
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
