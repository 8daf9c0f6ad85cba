#!/bin/sh
# What help2man reads as the program's --help when it makes retrace(1): the
# kit's own help and each command's, as `retrace --help` and
# `retrace COMMAND --help` print them, arranged into the page's sections.
# Commands and options come from the program itself, so the page follows
# every change to them. The program is $RETRACE.
#   --version  the program's version
#   --help     the help, arranged:
#     every usage line (help2man's SYNOPSIS), the
#     global options (OPTIONS), then *Commands* with one subsection per
#     command, then each heading of the global help's closing text as a
#     section of its own ("Exit status, for every command:" becomes
#     EXIT STATUS).
set -eu
: "${RETRACE:?RETRACE must name the retrace program}"
. "$(dirname "$0")/help_lists.sh"
case ${1:-} in
  --version) exec "$RETRACE" --version ;;
  --help) ;;
  *) echo "help2man-feed.sh: --help or --version" >&2; exit 2 ;;
esac

top=$("$RETRACE" --help)
# The global help: description, usage, then blank-line-separated blocks:
# Options:, Subcommands:, and the closing text (CLI11's footer), which
# commands without a footer of their own repeat.
commands=$(printf '%s\n' "$top" | help_commands)
footer=$(printf '%s\n' "$top" | awk '/^Subcommands:$/ {s = 1; next} s == 1 && /^$/ {s = 2; next} s == 2')
footer_lines=$(printf '%s\n' "$footer" | wc -l)

# The description is NAME's line (make-manual.sh); the usage starts SYNOPSIS.
printf '%s\n' "$top" | sed -n 2p
for c in $commands; do
  "$RETRACE" "$c" --help | sed -n 's/^Usage: /   or: /p'
done
echo
printf '%s\n' "$top" | awk '/^Options:$/ {s = 1} s && /^$/ {exit} s'
echo
echo '*Commands*'
echo
for c in $commands; do
  help=$("$RETRACE" "$c" --help)
  # Drop the closing text a command inherits from the global help.
  if [ -n "$footer" ] && [ "$(printf '%s\n' "$help" | tail -n "$footer_lines")" = "$footer" ]; then
    help=$(printf '%s\n' "$help" | head -n "-$footer_lines")
  fi
  printf '%s\n' "$help" | awk '
    NR == 1 { description = $0; next }
    /^Usage: / { printf "%s:\n  %s\n", substr($0, 8), description; next }
    /^(Positionals|Options):$/ || /^  Options:$/ || /^\[Option Group: / { next }
    /^  -h,--help / { next }
    { sub(/ +$/, ""); print }'
  echo
done
# Each heading of the closing text ("Heading, more:") starts a section.
printf '%s\n' "$footer" | awk '/^[^ ].*:$/ { h = $0; sub(/[,:].*/, "", h); printf "*%s*\n", h; next } { print }'
