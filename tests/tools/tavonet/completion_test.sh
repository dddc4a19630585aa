#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The bash completion script that tavonet-manual writes, sourced by a plain bash: `complete -p`
# names its function, and compgen runs through it complete commands, a command's options, file
# names for every option that takes a file (also after a flag, after the program's own
# --library, and as --option=value) and folder names for DIR ones, and nothing for other
# values. Then an interactive bash on a pseudo-terminal (script(1)) completes a name with a
# space as one word, quoted, and runs the line. shellcheck, where there is one, finds no fault
# in the script.
#
#   completion_test.sh TAVONET-MANUAL
set -eu
command -v bash >/dev/null 2>&1 || { echo "completion_test: no bash here"; exit 3; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$1" "$tmp" || { echo "FAIL: tavonet-manual"; exit 1; }
if command -v shellcheck >/dev/null 2>&1; then
  shellcheck --shell=bash --severity=warning "$tmp/tavonet.bash-completion" ||
    { echo "FAIL: shellcheck finds faults in the completion script"; exit 1; }
fi
mkdir "$tmp/work" "$tmp/work/hot"
for f in disc.iso disc.bmp watch.conf token libTavoNET.so "my disc.iso"; do : >"$tmp/work/$f"; done
cd "$tmp/work"
bash --norc --noprofile -c '
  set -u
  . "$1"
  failed=0
  registered=$(complete -p tavonet) || { echo "FAIL: complete -p tavonet finds nothing"; exit 1; }
  case $registered in *"-F _tavonet tavonet"*) ;; *) echo "FAIL: complete -p says: $registered"; exit 1 ;; esac
  reply() {  # the words typed so far, the last one being completed: the candidates, sorted
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _tavonet
    if [ "${#COMPREPLY[@]}" -gt 0 ]; then printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | sed "s/.*/[&]/" | tr -d "\n"; fi
  }
  expect() {  # want words...
    want=$1
    shift
    got=$(reply "$@")
    if [ "$got" != "$want" ]; then
      echo "FAIL: $*: got $got, want $want"
      failed=1
    fi
  }
  expect "[burn]" tavonet bu
  expect "[job]" tavonet j
  expect "[--label][--label-page][--label-ring][--label-size][--library][--library-output]" tavonet burn lab --l
  expect "[--time-limit]" tavonet job lab 1 --ti
  expect "[disc.bmp][disc.iso]" tavonet burn lab di
  expect "[disc.bmp][disc.iso]" tavonet burn lab --json di
  expect "[disc.bmp]" tavonet burn lab disc.iso --label disc.b
  expect "[disc.bmp][disc.iso]" tavonet info lab --password-file d
  expect "[watch.conf]" tavonet watch hot --config w
  expect "[watch.conf]" tavonet watch hot --config = w
  expect "[token]" tavonet watch hot --status-token-file t
  expect "[libTavoNET.so]" tavonet --library l
  expect "[list]" tavonet --library libTavoNET.so li
  expect "[hot]" tavonet watch h
  expect "" tavonet burn lab disc.iso --copies ""
  expect "[--server][--settle]" tavonet watch hot --se
  expect "[--help][--library][--version]" tavonet --
  expect "[my disc.iso]" tavonet burn lab my
  expect "[my disc.iso]" tavonet burn lab "my\\ d"
  expect "[my disc.iso]" tavonet burn lab "\"my d"
  exit $failed
' completion "$tmp/tavonet.bash-completion"

# As bash's readline uses it: the name with a space is inserted as one word, quoted, and the
# command line runs with it (tavonet is a function here that prints its arguments).
if command -v script >/dev/null 2>&1; then
  # No history file: an interactive bash writes one at its end.
  cat >"$tmp/rc" <<EOF
unset HISTFILE
. "$tmp/tavonet.bash-completion"
tavonet() { printf '<%s>' "\$@"; echo; }
EOF
  got=$(printf 'tavonet burn lab my\t\nexit\n' |
    HOME=$tmp timeout 20 script -qec "bash --noprofile --rcfile $tmp/rc -i" /dev/null | tr -d '\r' |
    grep -o '<.*' || true)
  if [ "$got" != "<burn><lab><my disc.iso>" ]; then
    echo "FAIL: interactive bash completed 'my' to: $got"
    exit 1
  fi
else
  echo "completion_test: no script(1) here; the interactive case did not run"
fi
echo "completion_test: bash completes tavonet commands, options, files and folders"
