#!/bin/sh
# The Wine prefix the Windows player's tests share, made once per test run:
#   wine_prefix.sh make PREFIX     a fresh 64-bit prefix (the slow first start)
#   wine_prefix.sh remove PREFIX   its wineserver stopped, the prefix removed
# No display is needed, and no Mono or Gecko is installed into it.
set -eu
what=$1
prefix=$2
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
for tool in wine wineboot wineserver; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool not found: the Windows player's tests run it under Wine" \
         "(Debian's wine and wine64; scripts/setup installs them)" >&2
    exit 1
  fi
done
case "$what" in
  make)
    [ ! -e "$prefix" ] || { wineserver -k 2>/dev/null || true; rm -rf "$prefix"; }
    unset DISPLAY WAYLAND_DISPLAY
    wineboot --init >"$prefix.log" 2>&1 || { cat "$prefix.log" >&2; exit 1; }
    # Done once the server has written the prefix and gone.
    wineserver -w
    [ -f "$prefix/system.reg" ] || { echo "wineboot made no prefix in $prefix" >&2; exit 1; }
    ;;
  remove)
    [ ! -e "$prefix" ] || { wineserver -k 2>/dev/null || true; rm -rf "$prefix" "$prefix.log"; }
    ;;
  *)
    echo "usage: wine_prefix.sh make|remove PREFIX" >&2
    exit 2
    ;;
esac
