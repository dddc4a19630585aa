#!/bin/sh
# The bash completion script that tavonet-manual writes, sourced by a plain bash: `complete -p`
# names its function, and compgen runs through it complete commands, a command's options, file
# names for FILE arguments and folder names for DIR ones, and nothing for other values.
#
#   completion_test.sh TAVONET-MANUAL
set -eu
command -v bash >/dev/null 2>&1 || { echo "completion_test: no bash here"; exit 3; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$1" "$tmp" || { echo "FAIL: tavonet-manual"; exit 1; }
mkdir "$tmp/work" "$tmp/work/hot"
: >"$tmp/work/disc.iso"
: >"$tmp/work/disc.bmp"
cd "$tmp/work"
bash --norc --noprofile -c '
  set -u
  . "$1"
  failed=0
  registered=$(complete -p tavonet) || { echo "FAIL: complete -p tavonet finds nothing"; exit 1; }
  case $registered in *"-F _tavonet tavonet"*) ;; *) echo "FAIL: complete -p says: $registered"; exit 1 ;; esac
  reply() {  # the words typed so far, the last one being completed
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _tavonet
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
  }
  expect() {  # want words...
    want=$1
    shift
    got=$(reply "$@")
    if [ "$got" != "$want" ]; then
      echo "FAIL: $*: got [$got], want [$want]"
      failed=1
    fi
  }
  expect "burn " tavonet bu
  expect "job " tavonet j
  expect "--label --label-page --label-ring --label-size --library --library-output " tavonet burn lab --l
  expect "--time-limit " tavonet job lab 1 --ti
  expect "disc.bmp disc.iso " tavonet burn lab di
  expect "disc.bmp " tavonet burn lab disc.iso --label disc.b
  expect "disc.bmp disc.iso " tavonet info lab --password-file d
  expect "hot " tavonet watch h
  expect " " tavonet burn lab disc.iso --copies ""
  expect "--server --settle " tavonet watch hot --se
  expect "--version " tavonet --v
  # compgen through the function, as bash itself calls it.
  COMP_WORDS=(tavonet de); COMP_CWORD=1; _tavonet
  [ "${COMPREPLY[*]}" = demo ] || { echo "FAIL: compgen gives ${COMPREPLY[*]}"; failed=1; }
  exit $failed
' completion "$tmp/tavonet.bash-completion"
echo "completion_test: bash completes tavonet commands, options, files and folders"
