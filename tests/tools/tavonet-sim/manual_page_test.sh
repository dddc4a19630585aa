#!/bin/sh
# SPDX-License-Identifier: MIT
# tavonet-sim's manual page (help2man's, from its --help) as man shows it: every option and
# every entry of its lists (resources, exit statuses) is one paragraph, its tag and then its
# whole description; no paragraph starts at the description's indent, cut off from its tag.
#
#   manual_page_test.sh PAGE     (tavonet-sim.1 or tavonet-sim.1.gz)
set -eu
command -v man >/dev/null 2>&1 || { echo "manual_page_test: no man here (apt-get install man-db)"; exit 3; }
page=$1
[ -f "$page" ] || { echo "FAIL: no page $page"; exit 1; }
# Wide enough that no tag wraps; the paragraphs' own indents are those of man's tagged
# paragraphs (7 for a tag, 14 for its description).
orphans=$(MANWIDTH=200 LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null | col -bx |
  awk 'NF == 0 { blank = 1; next } blank && /^              / { print } { blank = 0 }')
if [ -n "$orphans" ]; then
  echo "FAIL: paragraphs cut off from their tag in $page:"
  echo "$orphans"
  exit 1
fi
echo "manual_page_test: every entry of $page is one paragraph"
