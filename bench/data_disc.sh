#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The data disc benchmark: a folder burned as it is made (tavonet burn SERVER DIR) against its
# anchor, genisoimage -R -J -iso-level 3 -o FILE DIR followed by tavonet burn SERVER FILE, for a
# folder of BIG_MIB MiB in four files and one of SMALL small files; each the wall time from the
# start to "uploaded" (the burn's exit after the job id), the bytes the run wrote to files (the
# anchor's image; for the folder burn its file system outputs, 512 bytes each) and GNU time's
# file system outputs of each process, over ROUNDS interleaved rounds (median). Then the peak
# memory (maximum RSS) of tavonet image and tavonet burn for folders of MEMORY files, against
# 16 MiB plus 1 KiB per file. tavonet-sim on loopback takes the uploads (its spool in /dev/shm,
# emptied after each run); everything runs inside the private network namespace. Never part of
# the test command.
#
#   bench/data_disc.sh [BUILD_DIR]   (default build/; env BIG_MIB=2048 SMALL=20000 ROUNDS=3
#                                     MEMORY="20000 100000 200000" WORK=/var/tmp OUT=FILE)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
case $build in /*) ;; *) build=$(pwd)/$build ;; esac
if [ "${TAVONET_NETNS:-}" != "1" ]; then
  exec "$top/scripts/netns-run" sh "$0" "$build"
fi
big=${BIG_MIB:-2048}
small=${SMALL:-20000}
rounds=${ROUNDS:-3}
memory=${MEMORY:-20000 100000 200000}
out=${OUT:-$top/bench/results/data_disc.md}
tool=$build/tools/tavonet/tavonet
sim=$build/tools/tavonet-sim/tavonet-sim
for program in "$tool" "$sim" /usr/bin/genisoimage /usr/bin/time; do
  [ -x "$program" ] || { echo "data_disc.sh: $program is missing (build first; apt-get install genisoimage time)" >&2; exit 2; }
done

work=$(mktemp -d "${WORK:-/var/tmp}/tavonet-disc-bench.XXXXXX")
spool=$(mktemp -d /dev/shm/tavonet-disc-spool.XXXXXX)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work" "$spool"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

printf '{"users": [{"name": "bench", "password": "bench-password-1", "burn_rights": [0]}]}\n' >"$work/users.json"
printf 'bench-password-1\n' >"$work/password"
chmod 600 "$work/password" "$work/users.json"
"$sim" --port 0 --no-discovery --users "$work/users.json" --spool "$spool" --job-step-ms 60000 \
  >"$work/sim.out" 2>"$work/sim.log" &
sim_pid=$!
i=0
until [ -s "$work/sim.out" ] || [ $i -ge 100 ]; do sleep 0.1; i=$((i + 1)); done
port=$(sed -n 's/.*http=127.0.0.1:\([0-9]*\).*/\1/p' "$work/sim.out")
[ -n "$port" ] || { echo "data_disc.sh: tavonet-sim did not start" >&2; cat "$work/sim.log" >&2; exit 1; }

# A folder of count files of size bytes, in folders of at most 1000, made with split.
make_files() {  # dir count size
  mkdir -p "$1"
  left=$2
  n=0
  while [ "$left" -gt 0 ]; do
    batch=$(( left < 1000 ? left : 1000 ))
    mkdir "$1/d$n"
    head -c $((batch * $3)) /dev/urandom | split -b "$3" -a 4 - "$1/d$n/f"
    left=$((left - batch))
    n=$((n + 1))
  done
}
echo "data_disc.sh: making the folders in $work" >&2
mkdir "$work/big"
for i in 1 2 3 4; do head -c $((big * 1024 * 1024 / 4)) /dev/urandom >"$work/big/part$i.bin"; done
make_files "$work/small" "$small" 10000

burn() {  # what... : the burn, after `time` (wall s, max RSS KiB, file system outputs)
  /usr/bin/time -f "%e %M %O" -o "$work/time" "$tool" burn "127.0.0.1:$port" "$@" \
    --user bench --password-file "$work/password" --quiet >/dev/null 2>"$work/burn.err" ||
    { cat "$work/burn.err" >&2; exit 1; }
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One round: ours, then the anchor (the order turns each round).
for folder in big small; do
  : >"$work/ours-$folder" ; : >"$work/anchor-$folder"
  r=0
  while [ $r -lt "$rounds" ]; do
    for who in $( [ $((r % 2)) -eq 0 ] && echo "ours anchor" || echo "anchor ours"); do
      if [ "$who" = ours ]; then
        burn "$work/$folder"
        read -r wall _ outputs <"$work/time"
        # Whatever the folder burn wrote to files: its file system outputs, of 512 bytes each.
        echo "$wall $outputs $((outputs * 512))" >>"$work/ours-$folder"
      else
        start=$(date +%s.%N)
        /usr/bin/time -f "%O" -o "$work/gtime" /usr/bin/genisoimage -quiet -R -J -iso-level 3 \
          -o "$work/anchor.iso" "$work/$folder" 2>"$work/genisoimage.err"
        temp=$(stat -c %s "$work/anchor.iso")
        burn "$work/anchor.iso"
        end=$(date +%s.%N)
        read -r _ _ outputs <"$work/time"
        read -r goutputs <"$work/gtime"
        echo "$(echo "$end - $start" | bc) $((goutputs + outputs)) $temp" >>"$work/anchor-$folder"
        rm -f "$work/anchor.iso"
      fi
      rm -rf "${spool:?}"/*
    done
    r=$((r + 1))
  done
done

row() {  # folder label
  ours=$(cut -d' ' -f1 "$work/ours-$1" | median)
  anchor=$(cut -d' ' -f1 "$work/anchor-$1" | median)
  ours_out=$(cut -d' ' -f2 "$work/ours-$1" | median)
  anchor_out=$(cut -d' ' -f2 "$work/anchor-$1" | median)
  ours_temp=$(cut -d' ' -f3 "$work/ours-$1" | median)
  anchor_temp=$(cut -d' ' -f3 "$work/anchor-$1" | median)
  printf '| %s | %.2f | %.2f | %.2fx | %d | %d | %d | %d |\n' "$2" "$ours" "$anchor" \
    "$(echo "$ours / $anchor" | bc -l)" "$ours_temp" "$anchor_temp" "$ours_out" "$anchor_out"
}

{
  echo "## Data discs: a folder burned as it is made, against genisoimage and a burn of its image"
  echo
  echo "$(date -u +%Y-%m-%d), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), median of $rounds rounds"
  echo
  echo "| folder | tavonet burn DIR, s | genisoimage + tavonet burn FILE, s | ratio | our temporary bytes | anchor's temporary bytes | our file system outputs | anchor's |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|"
  row big "$big MiB in 4 files"
  row small "$small files of 10,000 bytes"
  echo
  echo "| files | tavonet image max RSS, MiB | tavonet burn max RSS, MiB | goal (16 MiB + 1 KiB per file), MiB | burn KiB per file above 16 MiB |"
  echo "|---:|---:|---:|---:|---:|"
} >"$work/table"

rm -rf "$work/big" "$work/small"
for count in $memory; do
  echo "data_disc.sh: peak memory with $count files" >&2
  make_files "$work/many" "$count" 1000
  /usr/bin/time -f "%M" -o "$work/time" "$tool" image "$work/many" -o /dev/null --quiet >/dev/null 2>&1
  image_rss=$(cat "$work/time")
  burn "$work/many"
  read -r _ burn_rss _ <"$work/time"
  rm -rf "${spool:?}"/*
  printf '| %d | %.1f | %.1f | %.1f | %.2f |\n' "$count" "$(echo "$image_rss / 1024" | bc -l)" \
    "$(echo "$burn_rss / 1024" | bc -l)" "$(echo "16 + $count / 1024" | bc -l)" \
    "$(echo "($burn_rss - 16384) / $count" | bc -l)" >>"$work/table"
  rm -rf "$work/many"
done
mkdir -p "$(dirname "$out")"
cp "$work/table" "$out"
cat "$out"
