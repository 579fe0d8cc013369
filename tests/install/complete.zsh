#!/usr/bin/env zsh
# Prints what zsh's completion lists for each command line, after a line
# "== LINE", in one interactive zsh on a pseudo terminal:
#   complete.zsh COMPLETION_FOLDER LINE...
# Completion runs with compinit on COMPLETION_FOLDER alone (besides zsh's
# own functions); the commands need not exist.
emulate -L zsh
zmodload zsh/zpty || exit 77
folder=$1
shift
zpty shell zsh -f -i
zpty -w shell "PS1='%% '; fpath=(${(q)folder} \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w shell "zstyle ':completion:*' format 'GROUP %d'; LISTMAX=1000; setopt nobeep nolistambiguous"
zpty -w shell "function kelvarin kelvarin-scan kelvarin-pattern kelvarin-listen kelvarin-archive { : }"
drain() {
  local chunk all=''
  sleep ${1:-0.5}
  while zpty -rt shell chunk 2>/dev/null; do all+=$chunk; done
  print -r -- "$all"
}
drain 1 >/dev/null
for line in "$@"; do
  print -r -- "== $line"
  zpty -w -n shell "$line"$'\t'
  drain | sed -e $'s/\e\\[[0-9;?]*[A-Za-z]//g' -e $'s/\r/\\\n/g'
  zpty -w -n shell $'\C-u'
  drain 0.2 >/dev/null
done
zpty -d shell
