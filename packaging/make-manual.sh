#!/bin/sh
# Makes retrace(1) with help2man: the description, commands and options come
# from the program (help2man-feed.sh), the rest from the include file.
#   make-manual.sh HELP2MAN RETRACE INCLUDE OUTPUT
set -eu
help2man=$1 retrace=$2 include=$3 output=$4
here=$(dirname "$0")
# NAME's line is the program's own description ("retrace: WHAT").
name=$("$retrace" --help | sed -n '1s/^retrace: //p')
# The footer names the release; --version adds the commit, too long for it.
source=$("$retrace" --version | sed -n '1s/^retrace \([^ ]*\).*/Retrace \1/p')
RETRACE=$retrace "$help2man" --no-info --section 1 --manual "User Commands" --name "$name" \
  --source "$source" \
  --include "$include" --output "$output.tmp" "$here/help2man-feed.sh"
# help2man sets the paragraph under a subsection heading as an indented one
# and keeps the heading's colon; a command's description reads better flush.
sed -e '/^\.SS /{s/:"$/"/;n;s/^\.IP$/.PP/;}' "$output.tmp" >"$output"
rm -f "$output.tmp"
