#!/bin/sh
# The manual pages, retrace(1) and intro(1retrace): both render without a warning, and retrace(1) has a
# section for every command --help lists, with every option of each, and
# the sections --help cannot give.
#   manual_test.sh RETRACE MAN1_FOLDER
set -eu
retrace=$1 man1=$2
. "$(dirname "$0")/../../packaging/help_lists.sh"
export LC_ALL=C.UTF-8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for page in "$man1/retrace.1" "$man1/intro.1retrace"; do
  [ -r "$page" ] || { echo "missing: $page"; status=1; continue; }
  # One long line per paragraph: no hyphenation to step around.
  MANWIDTH=2000 man --warnings=w -l "$page" >"$work/text" 2>"$work/warnings" || status=1
  groff -ww -z -man "$page" 2>>"$work/warnings" || status=1
  if [ -s "$work/warnings" ]; then
    echo "$page renders with warnings:"
    cat "$work/warnings"
    status=1
  fi
  cp "$work/text" "$work/$(basename "$page").txt"
done
text=$work/retrace.1.txt
[ -r "$text" ] || exit 1
for section in NAME SYNOPSIS DESCRIPTION OPTIONS COMMANDS "EXIT STATUS" FILES EXAMPLES "SEE ALSO"; do
  grep -q "^$section\$" "$text" || { echo "retrace(1) has no $section section"; status=1; }
done
version=$("$retrace" --version | sed -n '1s/^retrace \([^ ]*\).*/\1/p')
grep -q "^Retrace $version " "$text" || { echo "retrace(1) does not name version $version"; status=1; }
commands=$("$retrace" --help | help_commands)
for c in $commands; do
  # The command's own part of the page: its heading to the next.
  awk -v c="$c" '$0 ~ "^   retrace " c "( |$)" {s = 1; next} s && /^   [^ ]/ {exit} s && /^[^ ]/ {exit} s' \
    "$text" >"$work/part"
  [ -s "$work/part" ] || { echo "retrace(1) has no part for the command $c"; status=1; continue; }
  for option in $("$retrace" "$c" --help | help_options); do
    case $option in -h | --help) continue ;; esac
    grep -q -- "$option" "$work/part" || { echo "retrace(1): $c's part lacks $option"; status=1; }
  done
done
[ $status -eq 0 ] && echo "retrace(1) and intro(1retrace) render cleanly; retrace(1) covers: $(echo $commands)"
exit $status
