#!/bin/sh
# Shell completion for retrace, in bash and in zsh alike, from the files the
# build makes: every command and every option that --help lists, and file
# names filtered by what each option takes.
#   completion_test.sh RETRACE BASH_FILE ZSH_FOLDER
# Skipped (77) where bash-completion or zsh is missing.
set -eu
absolute() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
retrace=$(absolute "$1") bash_file=$(absolute "$2") zsh_folder=$(absolute "$3")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../packaging/help_lists.sh"
[ -r /usr/share/bash-completion/bash_completion ] || { echo "bash-completion is not installed"; exit 77; }
command -v zsh >/dev/null || { echo "zsh is not installed"; exit 77; }
export LC_ALL=C
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files" "$work/files/sub"
(cd "$work/files" && touch a.html b.gif c.block d.toml e.png INTRO.EXE f.mp4 g.webm h.mkv)

# LINE|WHAT BOTH SHELLS MUST OFFER (sorted; nothing after the bar: nothing)
{
  cat <<'END'
retrace ex|export
retrace check |c.block d.toml sub
retrace export |c.block d.toml sub
retrace export --web c.block -o |a.html sub
retrace export --dos c.block -o |INTRO.EXE sub
retrace export --png c.block --output |e.png sub
retrace export --gif c.block --output=|b.gif sub
retrace export --video c.block -o |f.mp4 g.webm h.mkv sub
retrace export --frame |
retrace export c.block --seconds |
retrace build |d.toml sub
retrace build d.toml -o |c.block sub
retrace unpack c.block -o |sub
retrace trace c.block --frames-dir |sub
retrace font --png |e.png sub
retrace play c.block --from |opening reveal scroller wipe
retrace play c.block --from s|scroller
retrace export --gif c.block --from |opening reveal scroller wipe
END
  # Every command, and every option of each, as --help lists them.
  commands=$("$retrace" --help | help_commands)
  options() { "$@" --help | help_options | tr ' ' '\n' | sort -u | tr '\n' ' ' | sed 's/ $//'; }
  echo "retrace |$(echo "$commands" | sort | tr '\n' ' ' | sed 's/ $//')"
  echo "retrace -|$(options "$retrace")"
  for c in $commands; do echo "retrace $c -|$(options "$retrace" "$c")"; done
} >"$work/cases"

cut -d'|' -f1 "$work/cases" >"$work/lines"
(cd "$work/files" && bash "$here/complete.bash" "$bash_file" <"$work/lines") >"$work/bash"
(cd "$work/files" && zsh -f "$here/complete.zsh" "$zsh_folder" <"$work/lines") >"$work/zsh"
status=0
for shell in bash zsh; do
  if [ "$(wc -l <"$work/$shell")" -ne "$(wc -l <"$work/lines")" ]; then
    echo "$shell: gave $(wc -l <"$work/$shell") answers to $(wc -l <"$work/lines") lines"
    status=1
    continue
  fi
  i=0
  while IFS='|' read -r line want; do
    i=$((i + 1))
    got=$(sed -n "${i}p" "$work/$shell")
    if [ "$got" != "$want" ]; then
      echo "$shell: '$line' offers '$got', not '$want'"
      status=1
    fi
  done <"$work/cases"
done
[ $status -eq 0 ] && echo "bash and zsh: all $(wc -l <"$work/lines") lines complete as they should"
exit $status
