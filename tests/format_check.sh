#!/bin/sh
# Fails when a C++ source differs from what .clang-format makes of it, and
# names the files. Skipped (77) outside a git checkout.
set -eu
clang_format=$1
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || exit 77
files=$(git ls-files '*.cpp' '*.h')
[ -n "$files" ] || exit 77
report=$(mktemp)
trap 'rm -f "$report"' EXIT
# shellcheck disable=SC2086
if ! "$clang_format" --dry-run --Werror $files 2>"$report"; then
  grep -o '^[^:]*:[0-9]*:' "$report" | cut -d: -f1 | sort -u | sed 's/^/not formatted: /'
  echo "run: git ls-files '*.cpp' '*.h' | xargs $clang_format -i"
  exit 1
fi
