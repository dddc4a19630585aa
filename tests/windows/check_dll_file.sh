#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks TavoNET.dll on disk: named TavoNET.dll, exactly the eight exports by undecorated name,
# and imports from system DLLs only (no libgcc, libstdc++ or winpthread DLL).
#
#   check_dll_file.sh OBJDUMP DLL
set -eu
objdump=$1 dll=$2
[ "$(basename "$dll")" = "TavoNET.dll" ] || { echo "the DLL is named $(basename "$dll")" >&2; exit 1; }
dump=$("$objdump" -p "$dll")
exports=$(printf '%s\n' "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort | tr '\n' ' ')
expected="TAVO_PLUGIN_GetErrorMessage TAVO_PLUGIN_GetInterfaceVersion TAVO_PLUGIN_GetPluginName \
TAVO_PLUGIN_GetPluginType TAVO_PLUGIN_GetVersion TAVO_PLUGIN_SetInterfaceVersion \
TAVO_PLUGIN_SetVendorInformations TavoNETInterface_Create "
if [ "$exports" != "$expected" ]; then
  echo "exports: $exports" >&2
  echo "expected: $expected" >&2
  exit 1
fi
imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
status=0
for name in $imports; do
  case $name in
    kernel32.dll|ws2_32.dll|advapi32.dll|iphlpapi.dll|msvcrt.dll|mswsock.dll|netapi32.dll|wsock32.dll|user32.dll) ;;
    *) echo "imports a non-system DLL: $name" >&2; status=1 ;;
  esac
done
echo "TavoNET.dll: 8 exports; imports:" $imports
exit $status
