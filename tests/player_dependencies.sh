#!/bin/sh
# What the players need on the viewer's machine, read from their files:
#   player_dependencies.sh LINUX_PLAYER... -- WINDOWS_PLAYER...
# A Linux player's NEEDED entries may name only the C and maths libraries
# and what glibc itself brings (its loader and its split-off parts), and no
# glibc newer than 2.35 (Ubuntu 22.04's); a Windows player's import table
# only DLLs that every Windows has (winmm.dll, the sound, since Windows
# 3.1), and no link time in its header (so the same sources make the same
# program).
set -eu
linux_allowed="libc.so.6 libm.so.6 ld-linux-x86-64.so.2 libdl.so.2 libpthread.so.0 librt.so.1"
glibc_floor=2.35
windows_allowed="kernel32.dll user32.dll gdi32.dll msvcrt.dll winmm.dll"
status=0
kind=linux
for file in "$@"; do
  if [ "$file" = "--" ]; then kind=windows; continue; fi
  if [ "$kind" = linux ]; then
    needs=$(readelf -dW "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    allowed=$linux_allowed
    must=libc.so.6
    newest=$(objdump -T "$file" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -n 1)
    echo "$file takes glibc $newest at the newest"
    if [ "$(printf '%s\n%s\n' "$newest" "$glibc_floor" | sort -V | tail -n 1)" != "$glibc_floor" ]; then
      echo "  glibc $newest is newer than $glibc_floor"
      status=1
    fi
  else
    needs=$(objdump -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
    allowed=$windows_allowed
    must=kernel32.dll
    stamp=$(objdump -p "$file" | sed -n 's/^Time\/Date[[:space:]]*//p')
    case $stamp in
      "Thu Jan  1 00:00:00 1970") ;;
      *) echo "$file carries its link time ($stamp)"; status=1 ;;
    esac
  fi
  echo "$file needs:" $needs
  # A file read wrongly would need nothing at all.
  echo " $needs " | tr '\n' ' ' | grep -q " $must " || { echo "  ... not even $must: unreadable?"; status=1; }
  for n in $needs; do
    case " $allowed " in
      *" $n "*) ;;
      *) echo "  $n is not on every machine"; status=1 ;;
    esac
  done
done
exit $status
