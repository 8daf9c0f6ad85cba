# An X server of our own on a free display, for the window tests, the
# benchmarks and the soak runs. Sourced (POSIX sh):
#   xvfb_start SCREEN LOG   starts Xvfb with one screen of SCREEN (WxHxDEPTH),
#                           its messages into LOG; exports DISPLAY (and drops
#                           WAYLAND_DISPLAY, so that SDL opens its window
#                           there), sets xvfb_pid. Fails, saying so on stderr,
#                           when no server takes connections within 20 s.
#   xvfb_stop               ends that server and waits until it is gone.
#   xvfb_exec FD SCREEN     becomes the server, which writes its display
#                           number on descriptor FD once it takes
#                           connections (the C++ tests start it so).
# -displayfd: the server takes a free display itself and says which, so two
# servers never race for one number. -noreset: the server would reset each
# time its last client left (SDL's first look at the display, an xdotool
# that looked for a window), refusing connections meanwhile.

xvfb_exec() {
  exec Xvfb -displayfd "$1" -screen 0 "$2" -nolisten tcp -noreset
}

xvfb_pid=""

xvfb_start() {
  xvfb_fifo_dir=$(mktemp -d "${TMPDIR:-/tmp}/xvfb.XXXXXX") || return 1
  mkfifo "$xvfb_fifo_dir/display" || { rm -rf "$xvfb_fifo_dir"; return 1; }
  xvfb_exec 3 "$1" 3>"$xvfb_fifo_dir/display" </dev/null >/dev/null 2>"$2" &
  xvfb_pid=$!
  xvfb_number=$(timeout 20 head -n 1 "$xvfb_fifo_dir/display" || true)
  rm -rf "$xvfb_fifo_dir"
  case $xvfb_number in
    '' | *[!0-9]*)
      echo "Xvfb did not start (its messages: $2)" >&2
      xvfb_stop
      return 1
      ;;
  esac
  DISPLAY=":$xvfb_number"
  export DISPLAY
  unset WAYLAND_DISPLAY
}

xvfb_stop() {
  # Wait for it to go: one that lingers removes its socket after the next
  # server has taken the same display number.
  [ -z "$xvfb_pid" ] || { kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; } || true
  xvfb_pid=""
}
