#!/bin/sh
# Compiles the player's sources freestanding for 16-bit x86 and for wasm32
# and fails on any undefined symbol outside the player besides memcpy,
# memset and memmove.
# Usage: freestanding_check.sh DOS_FLAGS WASM_FLAGS SOURCE...
# Each FLAGS is one argument, its flags separated by ';' (a CMake list).
set -eu
dos_flags=$1
wasm_flags=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
clangxx=$(command -v clang++-14 || command -v clang++ || true)
for src in "$@"; do
  name=$(basename "$src" .cpp)
  (IFS=';'; set -f; g++ $dos_flags -c "$src" -o "$work/$name.dos.o")
  if [ -n "$clangxx" ]; then
    (IFS=';'; set -f; "$clangxx" $wasm_flags -c "$src" -o "$work/$name.wasm.o")
  fi
done
defined=$(nm --defined-only "$work"/*.o 2>/dev/null | awk 'NF==3 {print $3}' | sort -u)
for sym in $(nm -u "$work"/*.o 2>/dev/null | awk '{print $2}' | sort -u); do
  case "$sym" in memcpy|memset|memmove) continue ;; esac
  if ! printf '%s\n' "$defined" | grep -qx "$sym"; then
    echo "outside symbol needed by the player: $sym"
    status=1
  fi
done
[ -n "$clangxx" ] || echo "note: no clang++, WebAssembly build not checked"
exit $status
