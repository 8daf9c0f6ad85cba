#!/bin/bash
# Completes each line read from stdin with bash's completion for retrace
# and prints the candidates, sorted, on one line each.
#   complete.bash COMPLETION_FILE
# A line is split into words as readline splits it ("--output=x" is three
# words); a line ending in a space completes a new, empty word.
set -u
source /usr/share/bash-completion/bash_completion
source "$1"
while IFS= read -r line; do
  read -ra parts <<<"$line"
  [[ $line == *' ' ]] && parts+=("")
  COMP_WORDS=()
  for p in "${parts[@]}"; do
    if [[ $p == *=* ]]; then COMP_WORDS+=("${p%%=*}" "=" "${p#*=}"); else COMP_WORDS+=("$p"); fi
  done
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _retrace
  printf '%s\n' "${COMPREPLY[@]}" | sort -u | tr '\n' ' ' | sed 's/^ *//; s/ *$//'
  echo
done
