#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The manual pages that tavonet-manual writes, the program's and one per command, as man shows
# them 80 columns wide: each page's DESCRIPTION starts a paragraph wherever its command's --help
# does (the text after the options, up to "Environment:"), and fits the width. The list by which
# the build compresses and installs them (tavonet.pages) names every page written.
#
#   manual_page_test.sh TAVONET-MANUAL TAVONET
set -eu
command -v man >/dev/null 2>&1 || { echo "manual_page_test: no man here (apt-get install man-db)"; exit 3; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$1" "$tmp" || { echo "FAIL: tavonet-manual"; exit 1; }
tool=$2

# The first three words of each paragraph, one a line: letters and digits only, so that the
# dashes and quotes roff draws its own way do not count.
starts() {
  awk 'NF == 0 { start = 1; next } start { print; start = 0 }' |
    sed 's/[^A-Za-z0-9 ]//g; s/^ *//; s/  */ /g' | cut -d' ' -f1-3
}

failed=0
listed=$(sort "$tmp/tavonet.pages")
written=$(cd "$tmp" && ls tavonet*.1 | sort)
if [ "$listed" != "$written" ]; then
  echo "FAIL: tavonet.pages lists $(echo "$listed" | tr '\n' ' ')but the pages are $(echo "$written" | tr '\n' ' ')"
  failed=1
fi
for page in "$tmp"/tavonet*.1; do
  command=${page##*/tavonet}
  command=${command#-}
  command=${command%.1}
  # shellcheck disable=SC2086 # no command for the program's own page
  "$tool" $command --help >"$tmp/help"
  # The notes: after the options' block (and the program's list of commands), up to the first
  # section of the footer.
  awk '/^Options:$/ { options = 1; next }
       /^Subcommands:$/ { commands = 1; next }
       commands { if (NF == 0) commands = 0; next }
       options && NF == 0 { notes = 1; options = 0; print ""; next }
       notes && /^(Environment|Files|Examples|Exit status):$/ { exit }
       notes { print }' "$tmp/help" | starts >"$tmp/help.starts"
  MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null | col -bx |
    awk '/^DESCRIPTION$/ { on = 1; print ""; next } /^[A-Z]/ { on = 0 } on' >"$tmp/description"
  starts <"$tmp/description" >"$tmp/page.starts"
  missing=$(grep -vxF -f "$tmp/page.starts" "$tmp/help.starts" || true)
  if [ -n "$missing" ]; then
    echo "FAIL: man ${page##*/}: no paragraph starts with: $(echo "$missing" | tr '\n' '|')"
    failed=1
  fi
  wide=$(awk 'length($0) > 80' "$tmp/description")
  if [ -n "$wide" ]; then
    echo "FAIL: man ${page##*/}: DESCRIPTION lines wider than 80 columns: $wide"
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "manual_page_test: every page keeps the paragraphs of --help at 80 columns"
