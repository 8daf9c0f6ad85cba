#!/usr/bin/zsh -f
# Completes each line read from stdin with zsh's completion for retrace, in
# an interactive zsh on a pseudo-terminal (the completion system runs only
# inside the line editor), and prints the candidates, sorted, on one line
# each.
#   complete.zsh COMPLETION_FOLDER   (the folder holding _retrace)
zmodload zsh/zpty || exit 77
folder=$1
work=$(mktemp -d)
trap 'zpty -d shell 2>/dev/null; rm -rf $work' EXIT
TERM=xterm zpty shell zsh -f -i
# Every candidate the completion offers passes through compadd; -O gives
# them, matched against the word, without adding them.
zpty -w shell "PS1='' PS2='' RPS1=''; unsetopt autolist; setopt nobeep"
zpty -w shell "fpath=(${(q)folder} \$fpath); autoload -Uz compinit; compinit -u -D"
cat >$work/capture <<'END'
compadd() {
  if (( ${@[(I)-[OAD]]} )); then builtin compadd "$@"; return; fi
  local -a m
  builtin compadd -O m "$@"
  print -rl -- $m >>$RETRACE_MATCHES
  builtin compadd "$@"
}
# A mark each time the line editor starts reading a line: typed before
# that, a line would meet the terminal's own line editing (^U erasing it).
zle-line-init() { print -n -- '@@zle@@' }
zle -N zle-line-init
END
zpty -w shell "RETRACE_MATCHES=${(q)work}/matches; source ${(q)work}/capture"
# Wait until all that has run and the line editor reads: typed ahead, the
# first line would come before the completion system is loaded.
zpty -w shell 'print -r -- @@ready""@@'
zpty -r shell out '*@@ready@@*@@zle@@*'
integer n=0
while IFS= read -r line; do
  n+=1
  : >$work/matches
  zpty -w -n shell "$line"$'\t'
  # Then clear the line and print a mark (split so that its echo differs).
  zpty -w -n shell $'\C-e\C-u'
  zpty -w shell "print -r -- @@done$n\"\"@@"
  local out=""
  zpty -r shell out "*@@done$n@@*@@zle@@*"
  print -r -- ${(j: :)${(fou)"$(<$work/matches)"}}
done
