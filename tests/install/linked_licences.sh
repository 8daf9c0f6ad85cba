#!/bin/sh
# Every library the programs load is named, by its Debian package, in the
# package's copyright file (with its licence), and each one they link
# directly in the README's table of licences.
#   linked_licences.sh COPYRIGHT README PROGRAM...
# Skipped (77) where dpkg cannot say which package holds a library.
set -eu
copyright=$1 readme=$2
shift 2
command -v dpkg-query >/dev/null || { echo "no dpkg here"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The words of the copyright file that could be package names.
grep -oE '[a-z0-9][a-z0-9.+-]*[a-z0-9+]' "$copyright" | sort -u >"$work/named"
for program; do
  ldd "$program" | awk -v p="$program" '$2 == "=>" && $3 ~ /^\// {print p, $1, $3}'
done >"$work/loaded"
[ -s "$work/loaded" ] || { echo "ldd lists no library"; exit 1; }
# Which package holds each: asked once (dpkg is slow to ask), by the path
# ldd found and by the file it leads to, since with /lib merged into
# /usr/lib dpkg knows only one of them.
while read -r program soname path; do echo "$path"; readlink -f "$path"; done <"$work/loaded" |
  sort -u >"$work/paths"
xargs dpkg-query -S <"$work/paths" 2>/dev/null | sed 's/^\([^:]*\)\(:[^:]*\)\{0,1\}: /\1 /' >"$work/owners" || true
status=0
while read -r program soname path; do
  real=$(readlink -f "$path")
  package=$(awk -v a="$path" -v b="$real" '$2 == a || $2 == b {print $1; exit}' "$work/owners")
  if [ -z "$package" ]; then
    echo "$program loads $path, which no Debian package holds"
    status=1
    continue
  fi
  if ! grep -qxF "$package" "$work/named"; then
    echo "$program loads $soname from $package, which $copyright does not name"
    status=1
  fi
  if objdump -p "$program" | awk '$1 == "NEEDED" {print $2}' | grep -qxF "$soname" &&
    ! grep -qF "\`$package\`" "$readme"; then
    echo "$program links $soname from $package, which $readme's table of licences does not name"
    status=1
  fi
done <"$work/loaded"
[ $status -eq 0 ] && echo "every library the programs load is named in $copyright, each one they link in $readme"
exit $status
