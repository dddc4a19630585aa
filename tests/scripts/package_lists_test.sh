#!/bin/sh
# SPDX-License-Identifier: MIT
# The README's table of what the scripts install says exactly what scripts/packages.list says,
# set by set, and the scripts install Debian packages only through that list (common.sh's
# install_missing; the package stage installs its own built packages besides).
#
#   package_lists_test.sh SOURCE-DIR
set -eu
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# "SET PACKAGE" lines from the list, and from the README's rows "| SET | ... | `a` `b` ... |".
awk '!/^#/ && NF >= 2 { for (i = 2; i <= NF; i++) print $i, $1 }' "$src/scripts/packages.list" |
  LC_ALL=C sort >"$tmp/list"
awk -F'|' 'NF >= 5 && $2 ~ /^ *[a-z]+ *$/ {
  set = $2; gsub(/ /, "", set)
  n = split($4, words, "`")
  for (i = 2; i <= n; i += 2) print set, words[i]
}' "$src/README.md" | LC_ALL=C sort >"$tmp/readme"
[ -s "$tmp/readme" ] || fail "the README has no table of the package sets"
missing=$(LC_ALL=C comm -23 "$tmp/list" "$tmp/readme")
extra=$(LC_ALL=C comm -13 "$tmp/list" "$tmp/readme")
[ -z "$missing" ] || fail "the README's table lacks (set package): $(echo "$missing" | tr '\n' ',')"
[ -z "$extra" ] || fail "the README's table names what scripts/packages.list does not: $(echo "$extra" | tr '\n' ',')"

# apt-get install run anywhere else in scripts/ installs what the list does not name.
others=$(grep -nE '^[[:space:]]*(DEBIAN_FRONTEND=[^ ]+ )?(\$sudo_cmd )?apt-get( -[^ ]+)* install' \
  "$src"/scripts/* | grep -v '^[^:]*/scripts/common.sh:' | grep -v '\$debs' || true)
[ -z "$others" ] || fail "installs outside scripts/packages.list: $others"

# What scripts/leftovers lets stay, the README lists too.
# shellcheck disable=SC2088 # the README's text, not paths to expand
for stays in '~/.cache/tavonet' '~/.ssh'; do
  grep -qF "\`$stays\`" "$src/README.md" || fail "the README does not list $stays"
done

[ "$failed" -eq 0 ] || exit 1
echo "package_lists_test: the README's table holds the $(wc -l <"$tmp/list") set entries of scripts/packages.list"
