#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs burn_host.exe under wine against the Linux tavonet-sim on 127.0.0.1 (discovery on port
# 5000 inside the private namespace), then checks that the server stored the image and the label
# it was sent.
#
#   run_burn_host.sh BURN_HOST_EXE TAVONET_DLL TAVONET_SIM
set -eu
host=$1 dll=$2 sim=$3
. "$(dirname "$0")/sim_session.sh"
begin_session burn
start_sim sim --user alice:secret --spool "$work/spool" --job-step-ms 100 --first-job-id 40 \
  --location "Windows lab"
port=$sim_port
image_bytes=$((5 * 1024 * 1024 + 4097))
rc=0
say "burn_host.exe against port $port"
timeout -k 5 90 wine "$host" "$dll" "$port" alice secret "$image_bytes" "$work/out" </dev/null || rc=$?
say "burn_host.exe exited $rc"
if [ "$rc" -ne 0 ]; then
  echo "run_burn_host: burn_host.exe exited $rc; simulator log:" >&2
  cat "$work/sim.log" >&2
  exit 1
fi
check_spool "$work/out" "$work/spool"
