#!/bin/sh
# The host's programs carry their hardening: a stack protector, full RELRO
# (relocations bound at start, then read-only) and, unless built for the
# sanitizers, fortified library calls. Usage: hardening_check.sh FORTIFY PROGRAM...
set -u
fortify=$1
shift
status=0
for program in "$@"; do
  name=$(basename "$program")
  dynamic=$(readelf -d "$program")
  symbols=$(readelf --dyn-syms -W "$program")
  readelf -l -W "$program" | grep -q GNU_RELRO || { echo "$name: no RELRO segment"; status=1; }
  echo "$dynamic" | grep -Eq 'BIND_NOW|Flags:.* NOW' || { echo "$name: not bound now (no -z now)"; status=1; }
  echo "$symbols" | grep -q '__stack_chk_fail' || { echo "$name: no stack protector"; status=1; }
  if [ "$fortify" = ON ]; then
    echo "$symbols" | grep -Eq '__[a-z_]+_chk(@| )' || { echo "$name: no fortified calls"; status=1; }
  fi
done
exit $status
