#!/bin/sh
# SPDX-License-Identifier: MIT
# scripts/leftovers against a home folder of its own: a folder made after the snapshot is named
# once (not each file in it), what the Windows cache gains is not named, and CI=true fails the
# compare while a run outside CI only reports. (/tmp is the machine's, shared with the tests
# running beside this one, so only what the test made there is looked for.)
#
#   tests/scripts/leftovers_test.sh SOURCE-DIR
set -eu
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
mkdir -p "$tmp/home/.cache/tavonet" "$tmp/home/.config"
export HOME="$tmp/home"
unset TAVONET_WIN_CACHE XDG_CACHE_HOME
"$src/scripts/leftovers" snapshot "$tmp/state"
mkdir -p "$HOME/.config/chromium/Crash Reports" "$HOME/.cache/tavonet/ace-mingw32-9"
: >"$HOME/.config/chromium/Crash Reports/settings.dat"
: >"$HOME/.cache/tavonet/ace-mingw32-9/.complete"
marker=$(mktemp -d /tmp/tavonet-leftovers-test.XXXXXX)
status=0
CI=true "$src/scripts/leftovers" compare "$tmp/state" >"$tmp/out" 2>"$tmp/err" || status=$?
rmdir "$marker"
[ "$status" -eq 1 ] || fail "under CI=true the compare exited $status: $(cat "$tmp/out" "$tmp/err")"
grep -qxF "  $HOME/.config/chromium" "$tmp/out" || fail "the new folder is not named: $(cat "$tmp/out")"
grep -q "Crash Reports" "$tmp/out" && fail "what is inside the new folder is named too: $(cat "$tmp/out")"
grep -q "\.cache/tavonet" "$tmp/out" && fail "the Windows cache is named: $(cat "$tmp/out")"
grep -qxF "  $marker" "$tmp/out" || fail "the new folder in /tmp is not named: $(cat "$tmp/out")"
CI=false "$src/scripts/leftovers" compare "$tmp/state" >/dev/null || fail "outside CI the compare failed"
echo "leftovers_test: new folders named once, the cache left out, CI=true fails"
