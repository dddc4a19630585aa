#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs msvc_host.exe under wine against the Linux tavonet-sim on 127.0.0.1 (discovery on port
# 5000 inside the private namespace) and a second simulator that answers a newer protocol, then
# checks that the simulator stored every image and label the host sent, byte for byte.
#
#   run_msvc_host.sh MSVC_HOST_EXE TAVONET_DLL TAVONET_SIM
set -eu
host=$1 dll=$2 sim=$3
. "$(dirname "$0")/../sim_session.sh"
begin_session msvc
start_sim burn --user alice:secret --spool "$work/spool" --job-step-ms 200 --first-job-id 40 \
  --location "Windows lab" --server-number 7
port=$sim_port
start_sim newer --no-discovery --protocol-version 2
newer=$sim_port

rc=0
say "msvc_host.exe against ports $port and $newer"
timeout -k 5 90 wine "$host" "$dll" "$port" "$newer" alice secret $((5 * 1024 * 1024 + 4097)) \
  "$work/out" </dev/null || rc=$?
say "msvc_host.exe exited $rc"
if [ "$rc" -ne 0 ]; then
  echo "run_msvc_host: msvc_host.exe exited $rc; simulator log:" >&2
  cat "$work/burn.log" >&2
  exit 1
fi
check_spool "$work/out" "$work/spool"
if ! grep -qx 'ProtocolVersion=1' "$work/out/version.html"; then
  echo "run_msvc_host: SendGet's reply file is not the version resource:" >&2
  cat "$work/out/version.html" >&2 || true
  exit 1
fi
