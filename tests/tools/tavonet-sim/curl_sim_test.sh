#!/bin/sh
# SPDX-License-Identifier: MIT
# curl, a general-purpose HTTP client, against tavonet-sim on 127.0.0.1: a login, then image
# uploads with curl's own Digest (--digest), with a length and chunked, each with and without
# "Expect: 100-continue"; the image the simulator stored must have the source's SHA-256. A wrong
# password with Expect must be refused at once, before any body goes up.
#
#   curl_sim_test.sh TAVONET_SIM
#
# Exit 0 passed, 1 failed, 77 skipped (no curl).
set -eu
sim=$1
command -v curl >/dev/null 2>&1 || { echo "curl_sim_test: no curl here; skipped"; exit 77; }
work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "curl_sim_test: FAILED: $*" >&2
  echo "--- simulator log" >&2
  cat "$work/sim.log" >&2
  exit 1
}

mkdir "$work/spool"
"$sim" --port 0 --no-discovery --io-timeout-ms 1500 --user alice:secret --spool "$work/spool" >"$work/sim.log" 2>&1 &
pid=$!
port=""
deadline=$(($(date +%s) + 10))
while [ -z "$port" ] && [ "$(date +%s)" -lt "$deadline" ]; do
  sleep 0.1
  port=$(sed -n 's/^tavonet-sim http=127\.0\.0\.1:\([0-9]*\) .*/\1/p' "$work/sim.log")
done
[ -n "$port" ] || fail "the simulator did not start"
origin="http://127.0.0.1:$port"

# The login grants the burn right the uploads need; its hash is MD5 of user:realm:password.
hash=$(printf '%s' "alice:TavoNETUser@127.0.0.1:secret" | md5sum | cut -d' ' -f1)
curl -sS -D "$work/login" -o /dev/null "$origin/user/user.html?user=alice&pass=$hash" ||
  fail "login request"
grep -q '^tn_ext_burn_right: 0' "$work/login" || fail "login not granted: $(cat "$work/login")"

head -c 6000000 /dev/urandom >"$work/image.tvg"
want=$(sha256sum "$work/image.tvg" | cut -d' ' -f1)

# curl's Digest probe of a chunked upload without Expect is the head alone; the simulator answers
# its 401 when no body byte came within the I/O time-out (1.5 s here).
# A missing 100 Continue would hold curl for the whole --expect100-timeout (20 s); the bound of
# 10 s per upload therefore says the simulator answered the expectation.
# name | Transfer-Encoding field | Expect field (an empty "Expect:" turns curl's own off)
while IFS='|' read -r name coding expect; do
  start=$(date +%s)
  # shellcheck disable=SC2086
  code=$(curl -sS --digest -u alice:secret --expect100-timeout 20 -T "$work/image.tvg" \
    -H "tn_ext_burn_setting: 0" -H "Copies: 1" ${coding:+-H "$coding"} -H "$expect" \
    -D "$work/head" -o /dev/null -w '%{http_code}' "$origin/image/curl.tvg") || fail "$name: curl failed"
  seconds=$(($(date +%s) - start))
  [ "$code" = 200 ] || fail "$name: status $code: $(cat "$work/head")"
  [ "$seconds" -lt 10 ] || fail "$name: took $seconds s"
  if [ "$expect" = "Expect: 100-continue" ]; then
    grep -q '^HTTP/1.1 100 Continue' "$work/head" || fail "$name: no 100 Continue: $(cat "$work/head")"
  fi
  job=$(sed -n 's/^tn_ext_job_id: \([0-9]*\).*/\1/p' "$work/head" | tail -n 1)
  [ -n "$job" ] || fail "$name: no job id: $(cat "$work/head")"
  stored=$(sha256sum "$work/spool/job-$job/image.tvg" | cut -d' ' -f1)
  [ "$stored" = "$want" ] || fail "$name: job $job stored SHA-256 $stored, the source has $want"
  echo "curl_sim_test: $name: job $job stored unchanged (${seconds} s)"
done <<EOF
with a length, Expect||Expect: 100-continue
with a length, no Expect||Expect:
chunked, Expect|Transfer-Encoding: chunked|Expect: 100-continue
chunked, no Expect|Transfer-Encoding: chunked|Expect:
EOF

# A wrong password: the 401 comes before the body, so curl never waits for the 100.
start=$(date +%s)
code=$(curl -sS --digest -u alice:wrong --expect100-timeout 20 -T "$work/image.tvg" \
  -H "tn_ext_burn_setting: 0" -H "Copies: 1" -H "Expect: 100-continue" \
  -o /dev/null -w '%{http_code}' "$origin/image/curl.tvg") || fail "wrong password: curl failed"
seconds=$(($(date +%s) - start))
[ "$code" = 401 ] || fail "wrong password: status $code"
[ "$seconds" -lt 10 ] || fail "wrong password: the refusal took $seconds s"
grep -q 'PUT /image/curl.tvg -> 401 user=alice' "$work/sim.log" || fail "wrong password not logged"
echo "curl_sim_test: wrong password refused at once"
