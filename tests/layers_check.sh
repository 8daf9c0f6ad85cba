#!/bin/sh
# The layers of src/ stay put: every #include of every source is checked
# against the role of the folder it is in and of the folder it reaches.
#   layers_check.sh SRC_DIR
# The rules, by the role of each folder:
#   The player: core/, compose/, opening/, scroller/ and the service
#     interface (the files at the top of platform/). It includes nothing
#     else of src/, and of the system's headers only the standard C and C++
#     ones. Within it, from the bottom: the block and the interface (core/
#     but for run_intro and its state; platform/*), then compose/, then
#     opening/ and scroller/ (each on compose/, never on each other), then
#     run_intro (core/run_intro.*) and the one state it runs on
#     (core/player_state.h, made of the work screen and the strip). A file
#     includes its own layer and those below; the subsystems take the one
#     state they act on. So the only arrows back up are run_intro's, into
#     the subsystems it drives and the interface it calls.
#   The backends, each folder under platform/: none includes another, but
#     any may include desktop/, the pieces the desktop windows share (which
#     include no backend). A main (a backend's file that defines the
#     program's entry) takes what it needs of formats/ (the block check)
#     from a shared piece, never from formats/ itself.
#   The kit, kit/: nothing outside it includes it (not formats/, host/ or
#     any other library under it, not a backend).
set -eu
src=$(cd "$1" && pwd)
cd "$src"

# role PATH (relative to src/): sets r to the role of that file.
role() {
  case $1 in
    core/player_state.h) r=state ;;
    core/run_intro.*) r=driver ;;
    core/*) r=base ;;
    compose/*) r=compose ;;
    opening/*) r=opening ;;
    scroller/*) r=scroller ;;
    platform/*/*)
      r=${1#platform/}
      r=backend:${r%%/*} ;;
    platform/*) r=base ;;
    kit/*) r=kit ;;
    *) r=library:${1%%/*} ;;
  esac
}

# player_allows FROM TO: whether a player's file of role FROM may include
# one of role TO.
player_allows() {
  case $1:$2 in
    *:base) return 0 ;;
    compose:compose | compose:state) return 0 ;;
    opening:compose | opening:opening | opening:state) return 0 ;;
    scroller:compose | scroller:scroller | scroller:state) return 0 ;;
    driver:* | state:*) return 0 ;;
  esac
  return 1
}

is_player() {
  case $1 in base | compose | opening | scroller | state | driver) return 0 ;; esac
  return 1
}

# The standard C headers; the C++ ones have no ending.
standard_c=" assert.h ctype.h errno.h fenv.h float.h inttypes.h iso646.h limits.h locale.h
  math.h setjmp.h signal.h stdalign.h stdarg.h stdbool.h stddef.h stdint.h stdio.h stdlib.h
  string.h tgmath.h time.h uchar.h wchar.h wctype.h "

# layer ROLE: the player's layer of that role, for the findings.
layer() {
  case $1 in
    base) echo "the block or the interface" ;;
    state | driver) echo "run_intro and its state" ;;
    *) echo "$1/" ;;
  esac
}

status=0
say() {
  echo "$file:$line: $1"
  status=1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
find . -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.in' -o -name '*.inc' \) |
  sed 's#^\./##' | sort >"$work/files"
[ -s "$work/files" ] || { echo "no sources under $src"; exit 1; }
while read -r file; do
  role "$file"
  from=$r
  main=no
  case $from in
    backend:*)
      ! grep -Eq '^(extern "C" )?int (main|w?WinMain)\(|WINAPI w?WinMain\(' "$file" || main=yes ;;
  esac
  # "LINE KIND NAME" for each include; KIND is q (quotes) or a (angles).
  awk 'match($0, /^[ \t]*#[ \t]*include[ \t]*["<][^">]*[">]/) {
         s = substr($0, RSTART, RLENGTH); sub(/^[ \t]*#[ \t]*include[ \t]*/, "", s)
         print FNR, (substr(s, 1, 1) == "<" ? "a" : "q"), substr(s, 2, length(s) - 2) }' \
    "$file" >"$work/includes"
  while read -r line kind name; do
    if [ "$kind" = a ]; then
      if is_player "$from"; then
        case $name in
          */* | *.*)
            case $standard_c in
              *" $name "*) ;;
              *) say "the player includes <$name>, not a standard header" ;;
            esac ;;
        esac
      fi
      continue
    fi
    # Where the name leads: beside the file, else from src/.
    dir=${file%/*}
    if [ -e "$dir/$name" ]; then
      target=$dir/$name
      case $target in */../* | */./*)
        target=$(cd "${target%/*}" && pwd)/${target##*/}
        target=${target#"$src"/} ;;
      esac
    elif [ -e "$name" ]; then
      target=$name
    else
      # Made by the build (a version, an embedded file): the player has none.
      ! is_player "$from" || say "the player includes \"$name\", which is no file of src/"
      continue
    fi
    role "$target"
    to=$r
    if is_player "$from"; then
      if ! is_player "$to"; then
        say "the player includes $target, which is not the player's"
      elif ! player_allows "$from" "$to"; then
        say "$(layer "$from") includes $target, of $(layer "$to"), which it may not (only run_intro's arrows go back up)"
      fi
    fi
    if [ "$to" = kit ] && [ "$from" != kit ]; then
      say "includes $target, the kit's, which nothing below it includes"
    fi
    case $from:$to in
      backend:*:backend:*)
        if [ "$from" != "$to" ] && [ "$to" != backend:desktop ]; then
          say "a backend includes $target, another backend's"
        fi ;;
    esac
    if [ $main = yes ] && [ "$to" = library:formats ]; then
      say "a main includes $target: what it needs of formats/ comes through a shared piece"
    fi
  done <"$work/includes"
done <"$work/files"
[ $status -ne 0 ] || echo "the layers hold over the $(wc -l <"$work/files") files of $src"
exit $status
