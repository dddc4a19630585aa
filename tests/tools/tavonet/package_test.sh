#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the build into a temporary prefix with cmake --install, builds the example host
# against it through find_package(TavoNET) and runs it, reads tavonet.pc through pkg-config,
# and runs the installed tavonet, which must find the installed plug-in by itself. Then the
# uninstall target removes every file and the folders the install made, and keeps the folders
# that were there before (an empty one, and one holding another file).
#
#   package_test.sh BUILD-DIR EXAMPLE-DIR CMAKE
set -eu
build=$1
example=$2
cmake=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$prefix/bin" "$prefix/share/doc/other"
: >"$prefix/share/doc/other/keep"
"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "cmake --install"; }
for f in include/tavonet/tavonet.h bin/tavonet bin/tavonet-sim; do
  [ -f "$prefix/$f" ] || fail "$f was not installed"
done
plugin=$(find "$prefix" -name libTavoNET.so | head -n 1)
[ -n "$plugin" ] || fail "libTavoNET.so was not installed"
config=$(find "$prefix" -name TavoNETConfig.cmake | head -n 1)
[ -n "$config" ] || fail "TavoNETConfig.cmake was not installed"
pc=$(find "$prefix" -name tavonet.pc | head -n 1)
[ -n "$pc" ] || fail "tavonet.pc was not installed"

# The example host, configured against the temporary prefix only.
"$cmake" -S "$example" -B "$tmp/host" -DCMAKE_PREFIX_PATH="$prefix" >"$tmp/configure.log" 2>&1 ||
  { cat "$tmp/configure.log"; fail "configuring the example host"; }
"$cmake" --build "$tmp/host" >"$tmp/build.log" 2>&1 || { cat "$tmp/build.log"; fail "building the example host"; }
out=$("$tmp/host/tavonet-example-host") || fail "the example host failed: $out"
echo "$out" | grep -qx "plug-in TavoNET, version 0x10000" || fail "unexpected output: $out"
echo "$out" | grep -qx "0 server(s) found" || fail "unexpected output: $out"
# It resolved the installed plug-in, not the build tree's.
grep -q "$prefix" "$tmp/host/CMakeCache.txt" || fail "the example did not use the prefix"

# pkg-config: the header folder and the plug-in path, relocated with the prefix.
PKG_CONFIG_PATH=$(dirname "$pc")
export PKG_CONFIG_PATH
cflags=$(pkg-config --cflags tavonet)
set -- $cflags
incdir=${1#-I}
[ -f "$incdir/tavonet/tavonet.h" ] || fail "pkg-config --cflags gives $cflags"
pcplugin=$(pkg-config --variable=plugin tavonet)
[ -f "$pcplugin" ] || fail "pkg-config's plugin variable names $pcplugin"
[ "$(pkg-config --modversion tavonet)" = "1.0.0" ] || fail "version $(pkg-config --modversion tavonet)"

# The installed tool loads the installed plug-in (next to it in ../lib) without being told.
list=$(env -u TAVONET_LIBRARY "$prefix/bin/tavonet" list --json) || fail "installed tavonet list"
[ "$list" = "[]" ] || fail "installed tavonet list printed $list"

"$cmake" --build "$build" --target uninstall >"$tmp/uninstall.log" ||
  { cat "$tmp/uninstall.log"; fail "the uninstall target"; }
left=$(cd "$prefix" && find . | LC_ALL=C sort | tr '\n' ' ')
[ "$left" = ". ./bin ./share ./share/doc ./share/doc/other ./share/doc/other/keep " ] ||
  fail "after the uninstall target the prefix holds: $left"
echo "installed package: header, plug-in, tools, tavonet.pc and TavoNETConfig.cmake work, and uninstall removes them"
