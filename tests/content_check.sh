#!/bin/sh
# content/ is what tools/make_content draws: runs it into a temporary folder
# and compares every file with content/ byte for byte, and the ball
# positions it prints with those kept in content/intro.toml (which it does
# not write).
#   content_check.sh MAKE_CONTENT CONTENT_DIR
set -eu
make_content=$1 content=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/drawn"
"$make_content" "$work/drawn" >"$work/positions"
status=0
for f in "$work"/drawn/*; do
  name=${f##*/}
  if [ ! -e "$content/$name" ]; then
    echo "tools/make_content draws $name, which content/ lacks"
    status=1
  elif ! cmp -s "$f" "$content/$name"; then
    echo "content/$name differs from what tools/make_content draws" \
      "($(wc -c <"$content/$name") bytes against $(wc -c <"$f"))"
    status=1
  fi
done
for f in "$content"/*; do
  name=${f##*/}
  [ "$name" = intro.toml ] || [ -e "$work/drawn/$name" ] || {
    echo "content/$name is not drawn by tools/make_content"
    status=1
  }
done
# The positions it prints, number for number, are intro.toml's.
numbers() { sed -n '/^positions = \[/,/^\]/p' "$1" | grep -o '[0-9][0-9]*' | tr '\n' ' '; }
if [ "$(numbers "$work/positions")" != "$(numbers "$content/intro.toml")" ]; then
  echo "content/intro.toml's [opening] positions are not those tools/make_content prints:"
  cat "$work/positions"
  status=1
fi
[ $status -ne 0 ] || echo "content/ is what tools/make_content draws ($(ls "$work/drawn" | wc -l) files and the positions)"
exit $status
