#!/bin/sh
# The checks of an installed Retrace, run from the installed files alone.
#   check_installed.sh ROOT PREFIX VERSION HOW
# ROOT is the staging folder (DESTDIR; "" for an install in place), PREFIX
# the prefix it was configured for, HOW says where the trees are.
set -eu
root=$1 prefix=$2 version=$3 how=$4
here=$(cd "$(dirname "$0")" && pwd)
installed=$root$prefix
doc=$installed/share/doc/retrace
man1=$installed/share/man/man1
export PATH="$installed/bin:$PATH"
export LC_ALL=C.UTF-8
work=$(mktemp -d)
. "$here/xvfb.sh"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }
echo "checking the installed files, $how"

# zsh's folder for packages under /usr, for the rest under /usr/local.
zsh_folder=$installed/share/zsh/site-functions
[ "$prefix" != /usr ] || zsh_folder=$installed/share/zsh/vendor-completions
for file in bin/retrace bin/intro share/man/man1/retrace.1.gz share/man/man1/intro.1retrace.gz \
  share/bash-completion/completions/retrace "${zsh_folder#"$installed"/}/_retrace" \
  share/doc/retrace/README.md share/doc/retrace/examples/glimmerwork/intro.toml; do
  [ -e "$installed/$file" ] || fail "$prefix/$file is not installed"
done
[ "$(command -v retrace)" = "$installed/bin/retrace" ] || fail "retrace on PATH is $(command -v retrace)"

# The installed README's links lead to installed files.
links=$(grep -o '](\([^)#:]*\))' "$doc/README.md" | sed 's/^](//; s/)$//' | sort -u)
[ -n "$links" ] || fail "the installed README links to no file"
for link in $links; do
  [ -f "$doc/$link" ] || fail "the installed README links to $link, which is not installed"
done
echo "README: its $(echo "$links" | wc -l) links lead to installed files"

# --version: the package's version (a release's, or a checkout's with its
# commit count and commit).
retrace --version >"$work/version"
first=$(head -1 "$work/version")
echo "retrace --version: $first"
[ "$first" = "retrace $version" ] || fail "retrace --version says '$first', not retrace $version"

# man finds both pages where they were installed, and renders them cleanly.
# (intro's section is 1retrace: Debian's manpages has intro(1)).
for page in "1 retrace" "1retrace intro"; do
  set -- $page
  found=$(MANPATH=$installed/share/man man -w "$1" "$2") || fail "man does not find $2($1)"
  [ "$found" = "$man1/$2.$1.gz" ] || fail "man finds $2($1) at $found"
  MANPATH=$installed/share/man MANWIDTH=80 man --warnings=w "$1" "$2" >"$work/$2.txt" 2>"$work/warnings"
  [ ! -s "$work/warnings" ] || { cat "$work/warnings"; fail "man $1 $2 warns"; }
  echo "man $1 $2: $(grep -c '' "$work/$2.txt") lines, no warnings"
done

# Completion from the installed files.
got=$(echo "retrace ex" | bash "$here/complete.bash" "$installed/share/bash-completion/completions/retrace")
[ "$got" = export ] || fail "bash completes 'retrace ex' as '$got'"
if command -v zsh >/dev/null; then
  got=$(echo "retrace ex" | zsh -f "$here/complete.zsh" "$zsh_folder")
  [ "$got" = export ] || fail "zsh completes 'retrace ex' as '$got'"
  echo "retrace ex<Tab>: export, in bash and in zsh"
else
  echo "retrace ex<Tab>: export, in bash (no zsh here)"
fi

# intro in a window on a display of its own: SIGTERM ends it the normal way,
# status 0, with the stored intro's parting message. In a subshell, so that
# the display is gone before the examples run.
intro_in_a_window() (
  trap xvfb_stop EXIT
  xvfb_start 1024x768x24 "$work/xvfb.log" || fail "no Xvfb for intro"
  intro >"$work/intro.out" 2>"$work/intro.err" &
  pid=$!
  i=0
  until xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; do
    i=$((i + 1))
    if [ $i -gt 100 ] || ! kill -0 "$pid" 2>/dev/null; then
      cat "$work/intro.err"
      fail "intro opened no window"
    fi
    sleep 0.1
  done
  sleep 1
  kill -TERM "$pid"
  intro_status=0
  wait "$pid" || intro_status=$?
  [ "$intro_status" -eq 0 ] || { cat "$work/intro.err"; fail "intro ended with status $intro_status"; }
  message=$(sed -n 's/^message = "\(.*\)"$/\1/p' "$doc/examples/glimmerwork/intro.toml")
  [ "$(cat "$work/intro.out")" = "$message" ] || fail "intro printed '$(cat "$work/intro.out")'"
)
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  intro_in_a_window
  echo "intro: a window on Xvfb, ended by SIGTERM with status 0 and its message"
else
  echo "intro: not run (no Xvfb or xdotool here)"
fi

# The examples of the installed README and of retrace(1), as they stand.
sh "$here/run_examples.sh" readme "$doc/README.md" "$doc/examples/glimmerwork" >"$work/readme.log" 2>&1 ||
  { cat "$work/readme.log"; fail "an example of the README"; }
tail -1 "$work/readme.log"
EXAMPLES_ROOT=$root sh "$here/run_examples.sh" manual "$man1/retrace.1.gz" >"$work/manual.log" 2>&1 ||
  { cat "$work/manual.log"; fail "an example of retrace(1)"; }
tail -1 "$work/manual.log"
echo "the installed Retrace works $how"
