#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The label rendering benchmark (never a test): a 1400 x 1400 label from SVG and from PDF (the
# test template and a busier artwork), by the label library in process, by `tavonet label`, and
# by ImageMagick's convert to BMP. Installs what convert needs for the two formats when missing
# (its SVG coder, in libmagickcore-6.q16-6-extra, and ghostscript for PDF). Debian's ImageMagick
# policy refuses PDF; as root the benchmark runs in a mount namespace of its own where a copy of
# that policy without the PDF line stands in for it (the machine's file is not changed; the PDFs
# are the benchmark's own). Prints a Markdown table. Renders files only; sends nothing.
#
#   bench/label_render.sh [BUILD_DIR] [--rounds N]     (default build-bench/, 10 rounds; a
#                                                       BUILD_DIR needs -DTAVONET_BUILD_BENCH=ON)
set -eu
. "$(dirname "$0")/../scripts/common.sh"
build=$top/build-bench
case ${1:-} in --*|"") ;; *) build=$(cd "$1" && pwd); shift ;; esac
install_missing label_render imagemagick libmagickcore-6.q16-6-extra ghostscript
# build-bench is configured here (Release); a folder given is built as it was configured.
if [ "$build" = "$top/build-bench" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVONET_BUILD_BENCH=ON \
    -DTAVONET_BUILD_TESTS=OFF -DTAVONET_BUILD_TOOLS=ON >/dev/null
fi
cmake --build "$build" --target label_render tavonet -j "$jobs" >/dev/null
echo "$(date -u '+%Y-%m-%d %H:%M UTC'); $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) CPUs; $(/usr/bin/convert -version | head -n 1 | cut -d' ' -f2-3)"
set -- "$build/bench/label_render" --tavonet "$build/tools/tavonet/tavonet" \
  --template "$top/tests/tools/label/fixtures/disc-template.svg" "$@"
policy=/etc/ImageMagick-6/policy.xml
if [ "$(id -u)" -eq 0 ] && [ -f "$policy" ] && command -v unshare >/dev/null; then
  open_policy=$(mktemp)
  trap 'rm -f "$open_policy"' EXIT
  grep -v 'pattern="PDF"' "$policy" >"$open_policy"
  chmod 644 "$open_policy"
  # shellcheck disable=SC2016 # the inner shell expands them
  unshare -m sh -c 'mount --make-rprivate / && mount --bind "$0" "$1" && shift && exec "$@"' \
    "$open_policy" "$policy" "$@"
else
  "$@"
fi
