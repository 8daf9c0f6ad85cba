#!/bin/sh
# Writes the assembly (as a C++ file) that lets the window players link
# Debian's static SDL without naming its window-system and sound libraries
# as dependencies:
#   late_libraries.sh OUTPUT.cpp SDL_ARCHIVE [OBJECT...] -- LIBRARY...
# Debian builds SDL to call X11, Wayland, ALSA, PulseAudio and the rest
# directly, so a static link would make the program need them all; the
# window platform's own OBJECTs call Xlib too. For each function
# SDL_ARCHIVE or an OBJECT takes from one of the LIBRARY names (as in -lX11),
# OUTPUT.cpp defines a stand-in that jumps through a slot; the first call
# into a library loads it by its soname and fills its slots
# (late_libraries.cpp). A library that cannot be loaded leaves functions
# that return 0, so SDL finds that system unavailable and goes on without
# it. Data cannot stand in this way: SDL taking any fails here.
# x86-64 System V only.
set -eu
out=$1
archive=$2
shift 2
inputs=$archive
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  inputs="$inputs $1"
  shift
done
[ $# -gt 0 ] || { echo "late_libraries.sh: no -- before the libraries" >&2; exit 1; }
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What the archive's members and the objects take from outside them.
# shellcheck disable=SC2086
nm --format=posix $inputs 2>/dev/null |
  awk 'NF >= 2 && $2 == "U" {u[$1] = 1} NF >= 2 && $2 ~ /^[A-TV-Z]$/ {d[$1] = 1}
       END {for (s in u) if (!(s in d)) print s}' | sort -u >"$work/wanted"
: >"$work/defined"
: >"$work/sonames"
index=0
for name in "$@"; do
  so=$(${CC:-cc} -print-file-name="lib$name.so")
  [ -e "$so" ] || { echo "late_libraries.sh: lib$name.so not found" >&2; exit 1; }
  soname=$(readelf -dW "$so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ -n "$soname" ] || { echo "late_libraries.sh: $so has no soname" >&2; exit 1; }
  echo "$soname" >>"$work/sonames"
  # name type size library; versions (name@V) name the same symbol.
  nm -D -S --defined-only --format=posix "$so" |
    awk -v lib="$index" '{sub(/@.*/, "", $1); print $1, $2, (NF >= 4 ? $4 : "0"), lib}' >>"$work/defined"
  index=$((index + 1))
done
[ "$index" -le 64 ] || { echo "late_libraries.sh: more than 64 libraries" >&2; exit 1; }
# The symbols SDL takes from these libraries, each from the first that has it.
awk 'NR == FNR {wanted[$1] = 1; next} ($1 in wanted) && !($1 in seen) {seen[$1] = 1; print}' \
  "$work/wanted" "$work/defined" | sort -k1,1 >"$work/table"
awk '$2 ~ /^[TWi]$/' "$work/table" >"$work/functions"
data=$(awk '$2 !~ /^[TWi]$/ {print $1}' "$work/table")
[ -z "$data" ] || { echo "late_libraries.sh: SDL takes data from its libraries:" $data >&2; exit 1; }

{
  echo "  .text"
  awk '{
    printf "  .globl %s\n  .hidden %s\n  .type %s, @function\n%s:\n", $1, $1, $1, $1
    printf "  jmp *retrace_late_slots+%d(%%rip)\n", 8 * (NR - 1)
    printf ".Llazy%d:\n  movl $%d, %%r11d\n  jmp retrace_late_enter\n", NR - 1, NR - 1
  }' "$work/functions"
  cat <<'ASM'
# The first call into a library: the argument registers are kept while
# retrace_late_bind loads it, then the call goes on to the real function.
retrace_late_enter:
  push %rdi
  push %rsi
  push %rdx
  push %rcx
  push %r8
  push %r9
  push %rax
  push %r11
  sub $136, %rsp
  movdqu %xmm0, 0(%rsp)
  movdqu %xmm1, 16(%rsp)
  movdqu %xmm2, 32(%rsp)
  movdqu %xmm3, 48(%rsp)
  movdqu %xmm4, 64(%rsp)
  movdqu %xmm5, 80(%rsp)
  movdqu %xmm6, 96(%rsp)
  movdqu %xmm7, 112(%rsp)
  mov %r11, %rdi
  call retrace_late_bind
  mov %rax, %r11
  movdqu 0(%rsp), %xmm0
  movdqu 16(%rsp), %xmm1
  movdqu 32(%rsp), %xmm2
  movdqu 48(%rsp), %xmm3
  movdqu 64(%rsp), %xmm4
  movdqu 80(%rsp), %xmm5
  movdqu 96(%rsp), %xmm6
  movdqu 112(%rsp), %xmm7
  add $136, %rsp
  pop %rax
  pop %rax
  pop %r9
  pop %r8
  pop %rcx
  pop %rdx
  pop %rsi
  pop %rdi
  jmp *%r11
ASM
  echo "  .data"
  echo "  .balign 8"
  echo "  .globl retrace_late_slots"
  echo "  .hidden retrace_late_slots"
  echo "retrace_late_slots:"
  awk '{printf "  .quad .Llazy%d\n", NR - 1}' "$work/functions"
  echo "  .section .data.rel.ro,\"aw\""
  echo "  .balign 8"
  # struct LateFunction { const char* name; uint32_t library; }
  echo "  .globl retrace_late_functions"
  echo "  .hidden retrace_late_functions"
  echo "retrace_late_functions:"
  awk '{printf "  .quad .Lfn%d\n  .long %d, 0\n", NR - 1, $4}' "$work/functions"
  echo "  .globl retrace_late_sonames"
  echo "  .hidden retrace_late_sonames"
  echo "retrace_late_sonames:"
  awk '{printf "  .quad .Lso%d\n", NR - 1}' "$work/sonames"
  echo "  .section .rodata"
  echo "  .balign 4"
  echo "  .globl retrace_late_functions_count"
  echo "  .hidden retrace_late_functions_count"
  echo "retrace_late_functions_count:"
  echo "  .long $(wc -l <"$work/functions")"
  awk '{printf ".Lfn%d:\n  .asciz \"%s\"\n", NR - 1, $1}' "$work/functions"
  awk '{printf ".Lso%d:\n  .asciz \"%s\"\n", NR - 1, $1}' "$work/sonames"
  echo "  .text"
} >"$work/asm"
# As C++: top-level asm statements of a few hundred lines each (compilers
# need not take longer string literals), one after the other.
{
  echo "// Generated by late_libraries.sh from $archive: do not edit."
  awk 'NR % 400 == 1 {if (NR > 1) print ")ASM\");"; print "__asm__(R\"ASM("} {print} END {print ")ASM\");"}' \
    "$work/asm"
} >"$out.tmp"
mv "$out.tmp" "$out"
