#!/bin/sh
# SPDX-License-Identifier: MIT
# Lets clang lay out the public header's interfaces in Microsoft's C++ ABI (-target
# i686-pc-windows-msvc, -fdump-vtable-layouts) and compares every vtable with the slot table
# written by hand; a slot that moved, changed or is missing fails, named by interface and slot.
#
#   compare_vftables.sh CLANG INCLUDE_DIR
set -eu
clang=$1 include=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tavonet-vftables.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$clang" -target i686-pc-windows-msvc -std=c++17 -fno-rtti -ffreestanding -nostdinc++ \
  -nostdlibinc -isystem "$here/stand_in" -I "$include" -S "$here/vftable_probe.cpp" -o /dev/null \
  -Xclang -fdump-vtable-layouts >"$work/dump.txt"

# "VFTable for 'tavonet::B' [in 'tavonet::D'] (N entries)." then "   I | TEXT" lines become
# "D I TEXT" lines, the qualifiers and "[pure]" dropped; each interface once.
awk '
  /^VFTable for / {
    n = split($0, q, "\047"); name = (n >= 5) ? q[4] : q[2]; sub(/^tavonet::/, "", name)
    keep = !(name in seen); seen[name] = 1; next
  }
  /^VFTable indices/ || /^$/ { keep = 0; next }
  keep && /^ *[0-9]+ \| / {
    slot = $1; text = $0; sub(/^ *[0-9]+ \| /, "", text)
    gsub(/tavonet::[A-Za-z]+::/, "", text); gsub(/tavonet::/, "", text)
    sub(/ \[pure\]$/, "", text)
    print name, slot, text
  }' "$work/dump.txt" | sort >"$work/header.txt"
grep -v '^#' "$here/vftable_slots.txt" | grep -v '^$' | sort >"$work/table.txt"
if [ ! -s "$work/header.txt" ]; then
  echo "compare_vftables: clang dumped no vtables" >&2
  exit 1
fi

# Joined on "interface slot": each difference named.
awk '
  function rest(line) { sub(/^[^ ]+ [^ ]+ /, "", line); return line }
  function say(key, table, header) {
    split(key, p, " ")
    printf "slot %s of %s: the table has %s, the header %s\n", p[2], p[1], table, header
    bad = 1
  }
  FNR == NR { table[$1 " " $2] = rest($0); next }
  { header[$1 " " $2] = rest($0) }
  END {
    for (k in table) {
      if (!(k in header)) say(k, "\"" table[k] "\"", "nothing")
      else if (header[k] != table[k]) say(k, "\"" table[k] "\"", "\"" header[k] "\"")
    }
    for (k in header) if (!(k in table)) say(k, "nothing", "\"" header[k] "\"")
    exit bad
  }' "$work/table.txt" "$work/header.txt" >"$work/differences.txt" || {
  sort "$work/differences.txt" >&2
  echo "compare_vftables: the Microsoft-ABI vtables of tavonet.h differ from vftable_slots.txt" >&2
  exit 1
}
slots=$(wc -l <"$work/table.txt")
interfaces=$(cut -d' ' -f1 "$work/table.txt" | sort -u | wc -l)
echo "compare_vftables: the $slots slots of $interfaces interfaces as vftable_slots.txt lists them"
