#!/usr/bin/env bash
# Prints, one a line, what bash completion offers for the last of WORDS:
#   complete.bash COMPLETION_FILE WORD...
# The command (the first word) must be on PATH: the completions ask its --help.
set -u
source /usr/share/bash-completion/bash_completion
source "$1"
shift
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
function=$(complete -p "$1" | sed -E 's/.*-F ([^ ]+).*/\1/')
"$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
printf '%s\n' "${COMPREPLY[@]}"
