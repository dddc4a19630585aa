#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs the README's shell examples as written: every ```sh block of the install section
# ("## Using it from a host") and of the tools section ("## The tools", up to its hardening part),
# each from a fresh copy of a checkout top whose build/ is the build under test. The install
# example goes to a DESTDIR, whose tavonet is then run. Inside the private network namespace.
#
#   readme_test.sh SOURCE-DIR BUILD-DIR
set -eu
src=$1
build=$2
[ "${TAVONET_NETNS:-}" = "1" ] || { echo "readme_test: needs scripts/netns-run" >&2; exit 3; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# The blocks, one file each: blocks/1.sh, blocks/2.sh, ...
mkdir "$tmp/blocks"
awk -v out="$tmp/blocks" '
  /^## / { section = $0 }
  /^### Hardening/ { section = "" }
  /^```/ {
    if (inblock) { inblock = 0; close(file); next }
    if ($0 == "```sh" && (section ~ /^## Using it from a host/ || section ~ /^## The tools/)) {
      n++; file = out "/" n ".sh"; inblock = 1; printf "" > file; next
    }
  }
  inblock { print > file }
' "$src/README.md"
count=$(ls "$tmp/blocks" | wc -l)
[ "$count" -ge 3 ] || fail "found only $count sh blocks in the README's install and tools sections"

for block in $(ls "$tmp/blocks" | sort -n); do
  top=$tmp/top-${block%.sh}
  mkdir "$top"
  ln -s "$src/scripts" "$top/scripts"
  ln -s "$build" "$top/build"
  echo "== README example ${block%.sh}:"
  sed 's/^/   | /' "$tmp/blocks/$block"
  # The install example writes below DESTDIR instead of the machine's /usr/local, and the
  # examples' own temporary folders (mktemp -d) go below this test's, which goes at its end.
  mkdir "$top/tmp"
  if ! (cd "$top" && DESTDIR=$top/destdir TMPDIR=$top/tmp timeout 60 sh -e "$tmp/blocks/$block") \
      >"$top/out" 2>"$top/err"; then
    cat "$top/out" "$top/err"
    fail "README example ${block%.sh} failed"
  fi
  if grep -q 'cmake --install' "$tmp/blocks/$block"; then
    tool=$(find "$top/destdir" -path '*/bin/tavonet' | head -n 1)
    [ -n "$tool" ] || fail "the install example installed no tavonet"
    "$tool" list --json >"$top/list" 2>"$top/list.err" || { cat "$top/list.err"; fail "installed tavonet list"; }
  fi
  cat "$top/out"
done

# What the examples say they show.
grep -q '^tavonet-sim http=127.0.0.1:8080 discovery=5000$' "$tmp"/top-*/out || fail "no simulator first line"
grep -q '127.0.0.1 *8080 *1 *yes' "$tmp"/top-*/out || fail "tavonet list did not show the simulator at 127.0.0.1:8080"
grep -q '^job 1: 4 (done) after ' "$tmp"/top-*/out || fail "the burn example's job did not end as done"
grep -q '"final_status"\|"status": 4\|done' "$tmp"/top-*/out || fail "the hot folder example printed no receipt"
echo "PASS: $count README examples ran as written"
