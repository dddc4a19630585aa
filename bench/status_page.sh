#!/bin/sh
# SPDX-License-Identifier: MIT
# The status page's cost to the watcher (a benchmark, never a test): `tavonet watch` with
# --status-http uploads images to tavonet-sim, and
#   1. the upload rate is measured with nobody on the page, then with 200 idle connections (spread
#      over eight client addresses so the server holds every one) and a reader taking one byte a
#      second (bench/status_page_load);
#   2. the watcher's CPU time and RSS are read from /proc over a quiet minute with nobody on the
#      page, then with five clients polling it as the page does (the page, then /status.json
#      every second).
# Prints a Markdown table. Needs jq. Runs itself inside scripts/netns-run.
#
#   bench/status_page.sh [BUILD_DIR] [--images N] [--size MiB] [--seconds S]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
if [ "${TAVONET_NETNS:-}" != "1" ]; then exec "$top/scripts/netns-run" sh "$0" "$@"; fi
build=$top/build-bench
case ${1:-} in --*|"") ;; *) build=$(cd "$1" && pwd); shift ;; esac
images=6 size=256 seconds=60
while [ $# -gt 0 ]; do
  case $1 in
    --images) images=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
command -v jq >/dev/null || { echo "status_page.sh needs jq (apt-get install jq)" >&2; exit 1; }
tavonet=$build/tools/tavonet/tavonet
sim=$build/tools/tavonet-sim/tavonet-sim
load=$build/bench/status_page_load
for f in "$tavonet" "$sim" "$load"; do [ -x "$f" ] || { echo "missing $f (scripts/bench builds it)" >&2; exit 1; }; done

work=$(mktemp -d)
pids=""
cleanup() {
  status=$?
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT
cd "$work"
mkdir hot
echo benchpassword >password
chmod 600 password
"$sim" --port 0 --no-discovery --user alice:benchpassword --job-step-ms 20 --max-upload-bytes 17179869184 \
  >sim.out 2>/dev/null &
pids="$pids $!"
i=0; until [ -s sim.out ] || [ $i -ge 100 ]; do sleep 0.1; i=$((i + 1)); done
server=$(sed -n 's/.*http=\([^ ]*\).*/\1/p' sim.out)
page_port=18090
"$tavonet" watch hot --server "$server" --user alice --password-file password --settle 0.2 \
  --interval 0.05 --status-http 127.0.0.1:$page_port >watch.out 2>watch.err &
watcher=$!
pids="$pids $watcher"
i=0
until curl -sf "http://127.0.0.1:$page_port/status.json" >/dev/null 2>&1 || [ $i -ge 100 ]; do sleep 0.1; i=$((i + 1)); done

head -c $((size * 1048576)) /dev/urandom >image.bin
document() { curl -sf "http://127.0.0.1:$page_port/status.json"; }
uploaded() { document | jq '[.counters.by_server[] | .bytes_uploaded] | add // 0'; }
upload_seconds() { document | jq '[.counters.by_server[] | .upload_seconds.sum] | add // 0'; }
finished() { document | jq '[.counters.by_server[] | .done + .failed + .uncertain] | add // 0'; }

# Drops the images one after another (each after the last is done) and prints the upload rate
# in MiB/s that the watcher measured for them.
upload_phase() {
  bytes0=$(uploaded) seconds0=$(upload_seconds)
  n=0
  while [ $n -lt "$images" ]; do
    before=$(finished)
    cp image.bin "hot/.image-$n.part" && mv "hot/.image-$n.part" "hot/image-$1-$n.iso"
    i=0
    while [ "$(finished)" -le "$before" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
    rm -f hot/done/image-* hot/done/*.json
    n=$((n + 1))
  done
  bytes1=$(uploaded) seconds1=$(upload_seconds)
  echo "$bytes0 $bytes1 $seconds0 $seconds1" | awk '{ printf "%.0f", ($2 - $1) / ($4 - $3) / 1048576 }'
}

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$watcher/stat"; }
rss_kib() { awk '/^VmRSS/ { print $2 }' "/proc/$watcher/status"; }
hz=$(getconf CLK_TCK)
# The watcher's CPU share (% of one core) over $seconds, and its RSS before -> after.
cpu_phase() {
  t0=$(cpu_ticks) r0=$(rss_kib) start=$(date +%s.%N)
  if [ "$1" -gt 0 ]; then
    "$load" --port $page_port --pollers "$1" --seconds "$seconds" >load.out
  else
    sleep "$seconds"
  fi
  t1=$(cpu_ticks) r1=$(rss_kib) end=$(date +%s.%N)
  echo "$t0 $t1 $start $end $hz $r0 $r1" |
    awk '{ printf "%.2f %% | %d -> %d KiB", 100 * ($2 - $1) / $5 / ($4 - $3), $6, $7 }'
}

quiet=$(upload_phase quiet)
"$load" --port $page_port --idle 200 --slow --seconds 100000 >hostile.out &
hostile=$!
pids="$pids $hostile"
sleep 2
loaded=$(upload_phase hostile)
kill -TERM $hostile 2>/dev/null; wait $hostile 2>/dev/null || true

idle=$(cpu_phase 0)
polled=$(cpu_phase 5)
echo "| measure | nobody on the page | with the load |"
echo "|---|---|---|"
echo "| upload rate, MiB/s ($images images of $size MiB; load: 200 idle connections, a one-byte-a-second reader) | $quiet | $loaded |"
echo "| watcher CPU, % of one core over $seconds s (load: five clients polling as the page does) | ${idle%% |*} | ${polled%% |*} |"
echo "| watcher RSS over those $seconds s | ${idle#*| } | ${polled#*| } |"
echo
echo "hostile load: $(cat hostile.out)"
echo "pollers: $(cat load.out)"
