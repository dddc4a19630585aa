# SPDX-License-Identifier: MIT
# shellcheck shell=sh
# Shell functions (sourced) of the Windows host runs: start Linux tavonet-sim processes on
# 127.0.0.1, stop them, and check the simulator's spool against the bytes a host sent.
# The caller sets sim (the tavonet-sim program) and calls begin_session first.

sim_pids=""
say() { echo "$(basename "$0"): $(date +%T) $*"; }

# begin_session NAME: refuses to run outside the private namespace (the simulators answer
# discovery broadcasts), makes the fresh folder work with spool/ and out/ in it, and stops the
# simulators and removes work on exit.
begin_session() {
  if [ "${TAVONET_NETNS:-}" != "1" ]; then
    echo "$(basename "$0" .sh): discovery broadcasts; run inside scripts/netns-run" >&2
    exit 1
  fi
  work=$(mktemp -d "${TMPDIR:-/tmp}/tavonet-$1.XXXXXX")
  trap 'stop_sims; rm -rf "$work"' EXIT
  trap 'exit 1' INT TERM
  mkdir "$work/spool" "$work/out"
}

# start_sim NAME ARG...: starts the simulator (log: $work/NAME.log) and sets sim_port to the
# HTTP port it picked.
start_sim() {
  name=$1
  shift
  # shellcheck disable=SC2154 # sim is set by the script that sources this file
  "$sim" --port 0 "$@" >"$work/$name.log" 2>&1 &
  sim_pids="$sim_pids $!"
  say "tavonet-sim $name started (pid $!)"
  sim_port=""
  deadline=$(($(date +%s) + 10))
  while [ "$(date +%s)" -lt "$deadline" ]; do
    sim_port=$(sed -n 's/^tavonet-sim http=127\.0\.0\.1:\([0-9]*\) .*/\1/p' "$work/$name.log")
    [ -n "$sim_port" ] && return 0
    sleep 0.1
  done
  echo "$(basename "$0"): tavonet-sim $name did not start:" >&2
  cat "$work/$name.log" >&2
  exit 1
}

stop_sims() {
  for pid in $sim_pids; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  sim_pids=""
}

# check_spool OUT_DIR SPOOL: every OUT_DIR/job-ID-KIND.bin (KIND image or label) a host wrote
# must be the file SPOOL/job-ID/job.json records for that job, by SHA-256; at least one.
check_spool() {
  checked=0
  for sent in "$1"/job-*-*.bin; do
    [ -f "$sent" ] || continue
    base=$(basename "$sent" .bin)
    id=${base#job-}
    id=${id%-*}
    kind=${base##*-}
    job="$2/job-$id/job.json"
    want=$(sha256sum "$sent" | cut -d' ' -f1)
    # job.json is indented by two; the file's object ends at the first "}".
    stored=$(sed -n "/^  \"$kind\": {/,/}/s/.*\"sha256\": \"\([0-9a-f]*\)\".*/\1/p" "$job" 2>/dev/null || true)
    if [ "$stored" != "$want" ]; then
      echo "$(basename "$0"): job $id: the stored $kind has SHA-256 '${stored}', the host sent $want:" >&2
      cat "$job" >&2 || true
      return 1
    fi
    say "job $id stored with the $kind's SHA-256 $want"
    checked=$((checked + 1))
  done
  [ "$checked" -gt 0 ] || { echo "$(basename "$0"): the host saved no sent bytes" >&2; return 1; }
}
