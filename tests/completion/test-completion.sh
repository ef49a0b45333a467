#!/usr/bin/env bash
# Runs the bash completion of kora-hcl-check in bash and checks a few completions, and that it
# offers exactly the options the program's --help names. Usage: test-completion.sh SCRIPT PROGRAM
set -uo pipefail
script=$(realpath "$1")
program=$(realpath "$2")
# shellcheck source=/dev/null
source "$script"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
touch waivers.yaml hosts.txt previous.json
mkdir reports
failures=0

# The completions of the last word of a command line, sorted, one a line.
complete_line() {
  read -r -a COMP_WORDS <<<"$1"
  [[ $1 == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _kora_hcl_check
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort
}

expect() {
  local line=$1 expected=$2 got
  got=$(complete_line "$line" | paste -sd' ')
  if [[ $got != "$expected" ]]; then
    echo "'$line': expected '$expected', got '$got'" >&2
    failures=$((failures + 1))
  fi
}

expect "kora-hcl-check --ho" "--host-timeout --hostname --hosts-file"
expect "kora-hcl-check --non" "--non-interactive"
expect "kora-hcl-check --orvel-p" "--orvel-password-file"
expect "kora-hcl-check --orvel-password-file h" "hosts.txt"
expect "kora-hcl-check --cl" "--cluster"
expect "kora-hcl-check --waivers w" "waivers.yaml"
expect "kora-hcl-check --hosts-file h" "hosts.txt"
expect "kora-hcl-check --output-dir " "reports"
expect "kora-hcl-check --from-json previous.json p" "previous.json"
expect "kora-hcl-check --compare p" "previous.json"
expect "kora-hcl-check --parallel " ""
expect "kora-hcl-check --json out.json --quiet " ""

# Every option of --help, and no other.
offered=$(complete_line "kora-hcl-check -" | paste -sd' ')
named=$("$program" --help | grep -oE '(^|[ ,])--?[A-Za-z][A-Za-z0-9-]*' | sed 's/^[ ,]*//' | sort -u |
  paste -sd' ')
if [[ $offered != "$named" ]]; then
  echo "options offered: '$offered'; --help names: '$named'" >&2
  failures=$((failures + 1))
fi
exit $((failures > 0))
