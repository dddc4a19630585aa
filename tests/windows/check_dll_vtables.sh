#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks that no vtable of TavoNET.dll holds a null slot where a call could land:
# - the runtime's pure-virtual handler is linked in (mingw references it only weakly, and
#   without it every pure slot of every vtable in the DLL, ACE's and the runtime's included,
#   would hold 0);
# - every slot of the library's own vtables (the tavonet namespace) is a pointer the loader
#   relocates, except the destructor pair of an abstract class: GCC writes 0 there on purpose,
#   since destroying an object that is still under construction is undefined.
# Reads the DLL's symbol table, its base relocations and its .rdata with binutils, so it needs a
# DLL that is not stripped.
#
#   check_dll_vtables.sh OBJDUMP DLL
set -eu
objdump=$1 dll=$2
symbols=$("$objdump" -t "$dll")

if ! printf '%s\n' "$symbols" |
    grep -Eq '\(sec +[1-9][0-9]*\).*\(scl +2\).* ___cxa_pure_virtual$'; then
  echo "$dll: the pure-virtual handler ___cxa_pure_virtual is not linked in" >&2
  exit 1
fi

# One line per input: "S addr name" for the symbols of .rdata, "R rva" for base relocations,
# "W addr word" for the words of .rdata, "B imagebase", "V rdata-vma rdata-index".
{
  "$objdump" -h "$dll" | awk '$2 == ".rdata" { print "V", $4, $1 }'
  "$objdump" -p "$dll" | awk '
    $1 == "ImageBase" { print "B", $2 }
    $1 == "reloc" && $NF == "HIGHLOW" { gsub(/[][]/, "", $5); print "R", $5 }'
  printf '%s\n' "$symbols" | sed -n 's/^\[ *[0-9]*\](sec *\([0-9]*\)).* 0x\([0-9a-f]*\) \(.*\)$/S \1 \2 \3/p'
  "$objdump" -s -j .rdata "$dll" | awk '
    /^ [0-9a-f]+ / {
      address = $1
      for (i = 2; i <= 5 && $i ~ /^[0-9a-f]+$/ && length($i) == 8; ++i) {
        print "W", address, i - 2, $i
      }
    }'
} | awk '
  function hex(text,    value, i, c) {
    value = 0
    text = tolower(text)
    for (i = 1; i <= length(text); ++i) {
      c = index("0123456789abcdef", substr(text, i, 1)) - 1
      value = value * 16 + c
    }
    return value
  }
  # A little-endian word as hex text to its value.
  function word(text) {
    return hex(substr(text, 7, 2) substr(text, 5, 2) substr(text, 3, 2) substr(text, 1, 2))
  }
  $1 == "V" { rdata = hex($2); section = $3 + 1 }
  $1 == "B" { base = hex($2) }
  $1 == "R" { relocated[hex($2)] = 1 }
  $1 == "S" { if ($2 == section) { at = rdata + hex($3); name[at] = $4; starts[++count] = at } }
  $1 == "W" { words[hex($2) + 4 * $3] = word($4) }
  END {
    # Symbols in address order; a vtable runs up to the next symbol.
    n = 0
    for (i = 1; i <= count; ++i) {
      if (!(starts[i] in seen)) { seen[starts[i]] = 1; sorted[++n] = starts[i] }
    }
    for (i = 2; i <= n; ++i) {
      v = sorted[i]
      for (j = i - 1; j >= 1 && sorted[j] > v; --j) sorted[j + 1] = sorted[j]
      sorted[j + 1] = v
    }
    for (i = 1; i <= n; ++i) {
      if (name[sorted[i]] !~ /^__ZTVN7tavonet/) continue
      ++checked
      from = sorted[i]
      to = i < n ? sorted[i + 1] : from
      pair = 0
      for (a = from + 4; a < to; a += 4) {
        if ((a - base) in relocated) {
          # A vtable (the primary or a secondary one) starts after its typeinfo pointer.
          if (name[words[a]] ~ /^__ZTI/) pair = 1
          continue
        }
        if (words[a] != 0) continue            # the offset-to-top of a secondary vtable
        # Two nulls side by side, once per vtable: the destructor pair of an abstract class.
        if (pair && a + 4 < to && words[a + 4] == 0 && !((a + 4 - base) in relocated)) {
          pair = 0
          a += 4
          continue
        }
        printf "null slot at offset %d of %s\n", a - from, name[from] > "/dev/stderr"
        ++bad
      }
    }
    printf "vtables of the library checked: %d, null slots: %d\n", checked, bad + 0
    if (checked == 0) { print "no vtable of the library found (a stripped DLL?)" > "/dev/stderr"; exit 1 }
    exit bad > 0
  }'
