#!/bin/sh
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
    gsub(/tavonet::[A-Za-z]+::/, "", text); gsub(/tavonet::/, "", text); sub(/ \[pure\]$/, "", text)
    print name, slot, text
  }' "$work/dump.txt" | sort >"$work/header.txt"
grep -v '^#' "$here/vftable_slots.txt" | grep -v '^$' | sort >"$work/table.txt"
if [ ! -s "$work/header.txt" ]; then
  echo "compare_vftables: clang dumped no vtables" >&2
  exit 1
fi

# Joined on "interface slot": each difference named.
awk '
  FNR == NR { key = $1 " " $2; t = $0; sub(/^[^ ]+ [^ ]+ /, "", t); table[key] = t; next }
  { key = $1 " " $2; h = $0; sub(/^[^ ]+ [^ ]+ /, "", h); header[key] = h }
  END {
    bad = 0
    for (k in table) {
      split(k, p, " ")
      if (!(k in header)) { printf "slot %s of %s: the table has \"%s\", the header nothing\n", p[2], p[1], table[k]; bad = 1 }
      else if (header[k] != table[k]) { printf "slot %s of %s: the table has \"%s\", the header \"%s\"\n", p[2], p[1], table[k], header[k]; bad = 1 }
    }
    for (k in header) if (!(k in table)) {
      split(k, p, " "); printf "slot %s of %s: the header has \"%s\", the table nothing\n", p[2], p[1], header[k]; bad = 1
    }
    exit bad
  }' "$work/table.txt" "$work/header.txt" >"$work/differences.txt" || {
  sort "$work/differences.txt" >&2
  echo "compare_vftables: the Microsoft-ABI vtables of tavonet.h differ from vftable_slots.txt" >&2
  exit 1
}
echo "compare_vftables: $(wc -l <"$work/table.txt") slots of $(cut -d' ' -f1 "$work/table.txt" | sort -u | wc -l) interfaces as the table lists them"
