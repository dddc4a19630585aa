#!/bin/sh
# Runs burn_host.exe under wine against the Linux tavonet-sim on 127.0.0.1 (discovery on port
# 5000 inside the private namespace), then checks that the server stored the image it was sent.
#
#   run_burn_host.sh BURN_HOST_EXE TAVONET_DLL TAVONET_SIM
set -eu
host=$1 dll=$2 sim=$3
if [ "${TAVONET_NETNS:-}" != "1" ]; then
  echo "run_burn_host: discovery broadcasts; run inside scripts/netns-run" >&2
  exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/tavonet-burn.XXXXXX")
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
say() { echo "run_burn_host: $(date +%T) $*"; }
mkdir "$work/spool"
"$sim" --port 0 --user alice:secret --spool "$work/spool" --job-step-ms 100 --first-job-id 40 \
  --location "Windows lab" >"$work/sim.log" 2>&1 &
sim_pid=$!
say "tavonet-sim started (pid $sim_pid)"
port=""
deadline=$(($(date +%s) + 10))
while [ "$(date +%s)" -lt "$deadline" ]; do
  port=$(sed -n 's/^tavonet-sim http=127\.0\.0\.1:\([0-9]*\) .*/\1/p' "$work/sim.log")
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "run_burn_host: tavonet-sim did not start:" >&2
  cat "$work/sim.log" >&2
  exit 1
fi
image_bytes=$((5 * 1024 * 1024 + 4097))
rc=0
say "burn_host.exe against port $port"
timeout -k 5 90 wine "$host" "$dll" "$port" alice secret "$image_bytes" "$work/sent.bin" </dev/null || rc=$?
say "burn_host.exe exited $rc"
if [ "$rc" -ne 0 ]; then
  echo "run_burn_host: burn_host.exe exited $rc; simulator log:" >&2
  cat "$work/sim.log" >&2
  exit 1
fi
job="$work/spool/job-40/job.json"
sent=$(sha256sum "$work/sent.bin" | cut -d' ' -f1)
if ! grep -q "$sent" "$job"; then
  echo "run_burn_host: the stored job does not carry the image's SHA-256 $sent:" >&2
  cat "$job" >&2 || true
  exit 1
fi
echo "run_burn_host: job 40 stored with image SHA-256 $sent"
