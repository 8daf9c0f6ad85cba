#!/bin/sh
# Runs the example commands of the README or of a manual page as a user
# would type them: in order, in a fresh folder, stopping at the first that
# fails. `retrace` is whatever PATH finds.
#   run_examples.sh readme README.md [CONTENT_DIR]
#   run_examples.sh manual PAGE.1[.gz] [CONTENT_DIR]
# Which blocks run:
#   README.md: every code block indented by four spaces (after a blank
#     line), unless the last line before it is <!-- not run: WHY -->.
#   a manual page: every .EX ... .EE block, unless the line before .EX is
#     .\" not run: WHY
# Each block runs in `sh -e`, one after another in the same folder, so a
# block may use the files an earlier one made. The folder starts with a
# copy of CONTENT_DIR as content/, as at the top of a checkout.
# EXAMPLES_ROOT, when set, is put before every absolute path in the
# commands: the staging folder of an install that is not in place.
set -eu
kind=$1 doc=$2 content=${3:-}
[ -r "$doc" ] || { echo "run_examples.sh: cannot read $doc" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case $kind in
  readme)
    awk -v out="$work/block" '
      /^    / && blank && !skip { n++; file = sprintf("%s.%03d", out, n) }
      /^    / && blank && skip  { file = "" }
      /^    / { if (file != "") print substr($0, 5) > file; blank = 0; inblock = 1; next }
      /^$/ { blank = 1; if (!inblock) next; next }
      { inblock = 0; blank = 0; file = ""; skip = ($0 ~ /^<!-- not run: .*-->$/) }
    ' "$doc"
    ;;
  manual)
    case $doc in *.gz) read_doc="gzip -dc" ;; *) read_doc=cat ;; esac
    $read_doc "$doc" | awk -v out="$work/block" '
      /^\.EX$/ { if (!skip) { n++; file = sprintf("%s.%03d", out, n) } skip = 0; next }
      /^\.EE$/ { file = ""; next }
      file != "" { gsub(/\\-/, "-"); gsub(/\\\(aq/, "'\''"); gsub(/\\&/, ""); gsub(/\\e/, "\\"); print > file; next }
      { skip = ($0 ~ /^\.\\" not run: /) }
    '
    ;;
  *) echo "run_examples.sh: readme or manual, not $kind" >&2; exit 2 ;;
esac
mkdir "$work/run"
[ -z "$content" ] || cp -r "$content" "$work/run/content"
count=0
for block in "$work"/block.*; do
  [ -e "$block" ] || break
  count=$((count + 1))
  if [ -n "${EXAMPLES_ROOT:-}" ]; then
    sed -i "s# /# $EXAMPLES_ROOT/#g" "$block"
  fi
  echo "--- $doc, example $count:"
  sed 's/^/    /' "$block"
  if ! (cd "$work/run" && sh -e "$block" >"$work/out" 2>&1); then
    echo "--- failed; its output (the last 30 lines):"
    tail -n 30 "$work/out"
    exit 1
  fi
done
[ "$count" -gt 0 ] || { echo "run_examples.sh: no examples found in $doc" >&2; exit 1; }
echo "--- all $count examples of $doc ran"
