#!/bin/sh
# SPDX-License-Identifier: MIT
# Every source, script and build file names its licence in an SPDX line among its first two
# lines, and that licence is the one the Debian copyright file gives its path (the last Files:
# stanza that matches, as that format reads it), so that the two cannot drift apart.
#
#   licence_lines_test.sh SOURCE-DIR     (exits 3, skipped, outside a git checkout)
set -eu
src=$1
if ! command -v git >/dev/null 2>&1 || ! git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
  echo "not a git checkout: skipped"
  exit 3
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# "LICENCE PATTERN" lines, in the copyright file's order, with Debian's names made SPDX's.
awk '
  /^Files:/ { files = substr($0, 7); infiles = 1; next }
  infiles && /^ / { files = files " " $0; next }
  { infiles = 0 }
  /^License:/ && files != "" {
    licence = $2
    if (licence == "Expat") licence = "MIT"
    else if (licence == "GPL-2+") licence = "GPL-2.0-or-later"
    n = split(files, pattern, " ")
    for (i = 1; i <= n; i++) print licence, pattern[i]
    files = ""
  }' "$src/cmake/debian/copyright" >"$tmp/stanzas"
[ -s "$tmp/stanzas" ] || { echo "FAIL: no Files: stanza in cmake/debian/copyright"; exit 1; }

# The files that carry a licence line: code, build files and scripts (not data, prose or test
# fixtures).
git -C "$src" ls-files | grep -E '\.(cpp|h|c|cmake|sh|py|pl|cgi)$|(^|/)CMakeLists\.txt$|^scripts/|^\.ci/|\.cpp\.in$|\.cmake\.in$' |
  grep -v -E '/corpus/|^scripts/\.|\.list$' >"$tmp/files"

failed=0
while IFS= read -r file; do
  want=
  while read -r licence pattern; do
    # shellcheck disable=SC2254 # the pattern is a glob from the copyright file, on purpose
    case $file in $pattern) want=$licence ;; esac
  done <"$tmp/stanzas"
  have=$(head -n 2 "$src/$file" | sed -n 's/.*SPDX-License-Identifier: *\([^ ]*\).*/\1/p')
  if [ -z "$have" ]; then
    echo "FAIL: $file names no licence (an SPDX-License-Identifier line: $want)"; failed=1
  elif [ "$have" != "$want" ]; then
    echo "FAIL: $file says $have, the copyright file gives it $want"; failed=1
  fi
done <"$tmp/files"
[ "$failed" -eq 0 ] && echo "every one of $(wc -l <"$tmp/files") files names its licence"
exit "$failed"
