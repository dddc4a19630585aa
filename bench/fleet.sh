#!/bin/sh
# SPDX-License-Identifier: MIT
# The fleet benchmark: IMAGES images of SIZE_MIB MiB dropped at once into a hot folder that
# feeds 1, 2, 4 and 8 tavonet-sim servers whose jobs take a fixed burn time (--job-step-ms: a
# job is queued one step and burning one), with --jobs-per-server 1 and 2. For each run: the
# wall time until every image is in done/, the mean upload time from the receipts, the
# watcher's CPU per 100 MB/s uploaded, its peak RSS, and how many times the image bytes were
# read (read bytes / image bytes). Runs inside the private network namespace; servers on
# loopback, so the numbers are this machine's (shared: other work runs beside it). Uploads are
# paced (TAVONET_WATCH_PACE_MS, PACE_MS per 64 KiB piece) so that an upload takes about as long
# as a burn and uploads to several servers do not compete for this machine's cores as they
# would not for separate links.
#
#   bench/fleet.sh [BUILD_DIR]     (default build/; env IMAGES=30 SIZE_MIB=64 STEP_MS=650
#                                   PACE_MS=1 SERVERS="1 2 4 8" JOBS="1 2" WORK=/tmp)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
case $build in /*) ;; *) build=$(pwd)/$build ;; esac
if [ "${TAVONET_NETNS:-}" != "1" ]; then
  exec "$top/scripts/netns-run" sh "$0" "$build"
fi
images=${IMAGES:-30}
size=${SIZE_MIB:-64}
step=${STEP_MS:-650}
pace=${PACE_MS:-1}
servers_list=${SERVERS:-1 2 4 8}
jobs_list=${JOBS:-1 2}
tool=$build/tools/tavonet/tavonet
sim=$build/tools/tavonet-sim/tavonet-sim
[ -x "$tool" ] && [ -x "$sim" ] || { echo "fleet.sh: build $build first" >&2; exit 2; }

work=$(mktemp -d "${WORK:-/tmp}/tavonet-fleet-bench.XXXXXX")
pids=""
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

printf '{"users": [{"name": "bench", "password": "bench-password-1", "burn_rights": [0]}]}\n' >"$work/users.json"
printf 'bench-password-1\n' >"$work/password"
chmod 600 "$work/password"
mkdir "$work/stage"
i=0
while [ $i -lt "$images" ]; do
  head -c $((size * 1024 * 1024)) /dev/urandom >"$work/stage/img$i.iso"
  i=$((i + 1))
done
total=$((images * size * 1024 * 1024))

echo "| servers | jobs per server | wall s | mean upload s | watcher CPU % per 100 MB/s | peak RSS MiB | image reads |"
echo "|---:|---:|---:|---:|---:|---:|---:|"
for n in $servers_list; do
  for jobs in $jobs_list; do
    run=$work/run-$n-$jobs
    mkdir -p "$run/hot"
    args=""
    pids=""
    k=0
    while [ $k -lt "$n" ]; do
      mkdir -p "$run/spool$k"
      "$sim" --port 0 --users "$work/users.json" --spool "$run/spool$k" --no-discovery \
        --job-step-ms "$step" >"$run/sim$k.out" 2>"$run/sim$k.err" &
      pids="$pids $!"
      k=$((k + 1))
    done
    k=0
    while [ $k -lt "$n" ]; do
      t=0
      until grep -q "http=" "$run/sim$k.out" 2>/dev/null || [ $t -ge 100 ]; do sleep 0.05; t=$((t + 1)); done
      port=$(sed -n 's/.*http=[^ ]*:\([0-9]*\).*/\1/p' "$run/sim$k.out" | head -n 1)
      args="$args --server 127.0.0.1:$port"
      k=$((k + 1))
    done
    # Dropped at once: every image renamed in before the watcher starts.
    for f in "$work"/stage/*.iso; do mv "$f" "$run/hot/"; done
    start=$(date +%s.%N)
    # shellcheck disable=SC2086
    TAVONET_WATCH_PACE_MS=$pace "$tool" watch "$run/hot" $args --user bench --password-file "$work/password" \
      --jobs-per-server "$jobs" --settle 0 --interval 0.1 >"$run/watch.out" 2>"$run/watch.err" &
    watcher=$!
    pids="$pids $watcher"
    until [ "$(ls "$run/hot/done" 2>/dev/null | grep -c '\.iso$')" -ge "$images" ]; do
      if ! kill -0 "$watcher" 2>/dev/null; then cat "$run/watch.err" >&2; exit 1; fi
      sleep 0.02
    done
    end=$(date +%s.%N)
    # CPU (user + system ticks), peak RSS and bytes read, before the watcher stops.
    ticks=$(awk '{print $14 + $15}' "/proc/$watcher/stat")
    hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$watcher/status")
    rchar=$(awk '/^rchar/ {print $2}' "/proc/$watcher/io")
    kill -TERM "$watcher"
    wait "$watcher" || true
    for p in $pids; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    pids=""
    hz=$(getconf CLK_TCK)
    upload=$(cat "$run"/hot/done/*.json | python3 -c '
import json, sys
dec = json.JSONDecoder(); text = sys.stdin.read(); i = 0; secs = []
while i < len(text):
    while i < len(text) and text[i].isspace(): i += 1
    if i >= len(text): break
    obj, i = dec.raw_decode(text, i); secs.append(obj["upload"]["seconds"])
print("%.2f" % (sum(secs) / len(secs)))')
    awk -v n="$n" -v j="$jobs" -v s="$start" -v e="$end" -v t="$ticks" -v hz="$hz" -v h="$hwm" \
        -v r="$rchar" -v b="$total" -v u="$upload" 'BEGIN {
      cpu = t / hz
      printf "| %d | %d | %.1f | %s | %.2f | %.0f | %.2f |\n", n, j, e - s, u, 100 * cpu * 1e8 / b, h / 1024, r / b
    }'
    # The images go back to the stage for the next run.
    for f in "$run"/hot/done/*.iso; do mv "$f" "$work/stage/"; done
    rm -rf "$run"
  done
done
echo "($images images of $size MiB, --job-step-ms $step: each job queued $step ms and burning $step ms;"
echo " uploads paced $pace ms per 64 KiB piece)"
