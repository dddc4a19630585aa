#!/bin/sh
# SPDX-License-Identifier: MIT
# The client against lighttpd from Debian's lighttpd package, a server that speaks RFC 7616
# Digest itself: mod_auth with mod_authn_file's htdigest file checks the Digest answers of the
# uploads in each algorithm it offers (MD5 and SHA-256), a CGI script stores the uploads and answers as a burn server does, and
# static files with mod_setenv's headers answer the status, protocol and job queries. lighttpd
# runs in the foreground as a child of this script on 127.0.0.1 (stopped by its pid), behind
# the relay of the Apache stage (tests/apache/target_relay.pl), which gives each request target
# the leading "/" lighttpd also requires.
#
# Each case runs the real `tavonet info`, one `tavonet burn` (an image and a label; its first
# upload after the login meets lighttpd's challenge and is sent again) and one `tavonet job`;
# the stored image and label must have the SHA-256 of their sources, and the accepted upload's
# Authorization must be in the case's algorithm.
#
#   lighttpd_stage.sh BUILD_DIR
#
# Offered both at once, lighttpd answers the client's first upload (in MD5, with the built-in
# nonce) by challenging again in MD5 alone (stale=true), so the stage offers one at a time; the
# choice among several challenges is the suite's (hostile-peer and Digest tests).
#
# Run inside scripts/netns-run. TAVONET_LIGHTTPD_IMAGE_MIB sets the image size (default 8),
# TAVONET_LIGHTTPD_KEEP=1 keeps the temporary folder. Exit 0 passed, 1 failed.
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
tool="$build/tools/tavonet/tavonet"
plugin=$(find "$build" -name 'libTavoNET.so' -print -quit)
lighttpd=/usr/sbin/lighttpd
modules=/usr/lib/lighttpd
image_mib=${TAVONET_LIGHTTPD_IMAGE_MIB:-8}
for need in "$tool" "$plugin" "$lighttpd"; do
  [ -x "$need" ] || [ -f "$need" ] || { echo "lighttpd_stage: missing $need" >&2; exit 1; }
done

# shellcheck source=../apache/stage_lib.sh
. "$here/../apache/stage_lib.sh"
begin_stage lighttpd_stage "${TAVONET_LIGHTTPD_KEEP:-0}" "$image_mib" 100000

# The realm is what the client writes: "TavoNETUser@" and the address it connects to.
realm="TavoNETUser@127.0.0.1"

# write_site DIR ALGORITHMS PORT: the site's files and lighttpd.conf; ALGORITHMS the algorithms
# mod_auth offers, joined by "+" ("MD5", "SHA-256", "MD5+SHA-256").
write_site() {
  dir=$1 algorithms=$(echo "$2" | tr '+' '|') port=$3
  mkdir -p "$dir/run" "$dir/htdocs/status" "$dir/htdocs/jobstatus" "$dir/htdocs/upload" \
    "$dir/htdocs/image" "$dir/htdocs/label"
  write_login "$dir"
  # htdigest entries: user:realm:H(user:realm:password), one per hash (32 or 64 digits).
  {
    printf 'alice:%s:%s\n' "$realm" "$(printf 'alice:%s:secret' "$realm" | md5sum | cut -d' ' -f1)"
    printf 'alice:%s:%s\n' "$realm" "$(printf 'alice:%s:secret' "$realm" | sha256sum | cut -d' ' -f1)"
  } >"$dir/digest.users"
  printf 'ProtocolVersion=1\r\n' >"$dir/htdocs/user/dyn_server_protocol_version.html"
  : >"$dir/htdocs/status/dyn_serverstatus_serverstatus.html"
  printf 'JobStatus=4\r\n' >"$dir/htdocs/jobstatus/job.html"
  # Every upload, image/NAME.tvg or label/NAME.bmp, goes to this script (lighttpd has already
  # taken the chunked body apart and checked the Digest answer): it stores the body under the
  # name the request gave and answers as a burn server does.
  cat >"$dir/htdocs/upload/store.cgi" <<'EOF'
#!/bin/sh
path=${REQUEST_URI%%\?*}
kind=${path#/}
kind=${kind%%/*}
cat >"$DOCUMENT_ROOT/$kind/$(basename "$path")"
if [ "$kind" = image ]; then
  printf 'Content-Type: text/plain\r\ntn_ext_job_id: 1\r\ntn_ext_job_status: 1\r\n\r\n'
else
  printf 'Content-Type: text/plain\r\ntn_ext_job_id: 1\r\ntn_ext_label_reply: LABEL_ADDED\r\n\r\n'
fi
EOF
  chmod 755 "$dir/htdocs/upload/store.cgi"
  cat >"$dir/lighttpd.conf" <<EOF
server.document-root = "$dir/htdocs"
server.bind = "127.0.0.1"
server.port = $port
server.pid-file = "$dir/run/lighttpd.pid"
server.errorlog = "$dir/error.log"
server.modules = ("mod_rewrite", "mod_auth", "mod_authn_file", "mod_cgi", "mod_setenv",
                  "mod_accesslog")
server.max-request-size = $((image_mib * 2 * 1024))
accesslog.filename = "$dir/access.log"
accesslog.format = "%h \"%r\" %>s auth=\"%{Authorization}i\" out-auth=\"%{WWW-Authenticate}o\""
mimetype.assign = (".html" => "text/html")
url.rewrite-once = ("^/(image|label)/[^/?]+\.(tvg|bmp)$" => "/upload/store.cgi")
cgi.assign = ("/user.html" => "/bin/sh", ".cgi" => "/bin/sh")
auth.backend = "htdigest"
auth.backend.htdigest.userfile = "$dir/digest.users"
auth.require = ("/upload/" => ("method" => "digest", "realm" => "$realm",
                               "algorithm" => "$algorithms", "require" => "valid-user"))
# Every reply carries the server's status headers, as a burn server's do.
setenv.add-response-header = (
  "tn_ext_server_status" => "526336",
  "tn_ext_srv_location" => "lighttpd stage",
  "tn_ext_srv_description" => "lighttpd with mod_auth",
  "tn_ext_srv_version" => "v1.4.69.0",
  "tn_ext_recorder_speed" => "48",
  "tn_ext_free_disk_space" => "4096")
\$HTTP["url"] =~ "^/status/" {
  setenv.add-response-header += ("tn_ext_burn_right" => "0")
}
\$HTTP["url"] =~ "^/jobstatus/" {
  setenv.add-response-header += ("tn_ext_job_id" => "1", "tn_ext_job_status" => "4")
}
EOF
}

# start_servers CASE_DIR: lighttpd on a free port, the relay in front; sets port (the relay's).
start_servers() {
  dir=$1
  "$lighttpd" -D -f "$dir/lighttpd.conf" -m "$modules" >"$dir/lighttpd.out" 2>&1 </dev/null &
  server_pid=$!
  start_relay "$server_port" "$dir" || return 1
  tries=0
  until perl -MIO::Socket::INET -e 'exit !IO::Socket::INET->new("127.0.0.1:'"$server_port"'")'; do
    tries=$((tries + 1))
    if ! kill -0 "$server_pid" 2>/dev/null || [ "$tries" -gt 150 ]; then
      echo "$stage: lighttpd did not start:" >&2
      cat "$dir/lighttpd.out" "$dir/error.log" >&2 2>/dev/null || true
      return 1
    fi
    sleep 0.1
  done
}

export TAVONET_LIBRARY="$plugin"
stage_start=$(date +%s)
# name | the algorithms mod_auth offers | the algorithm parameter of the accepted answer ("": none)
while IFS='|' read -r case_name algorithms answered <&3; do
  dir="$work/case-$(echo "$case_name" | tr 'A-Z' 'a-z' | tr -c 'a-z0-9\n' '-')"
  server_port=$(free_port)
  write_site "$dir" "$algorithms" "$server_port"
  start_servers "$dir" || { fail "servers did not start"; stop_servers; continue; }
  say "$case_name: lighttpd pid $server_pid on $server_port, relay on $port"

  if "$tool" info "127.0.0.1:$port" --user alice --password-file "$work/password" --json \
      >"$dir/info.json" 2>"$dir/info.err"; then
    grep -q '"lighttpd stage"' "$dir/info.json" || fail "info shows no location: $(cat "$dir/info.json")"
  else
    fail "tavonet info exited $?: $(cat "$dir/info.err")"
  fi

  # One upload (image and label): the first PUT after the login carries the client's built-in
  # nonce, lighttpd answers it 401 with its challenges, and the tool sends it again.
  set +e
  "$tool" burn "127.0.0.1:$port" "$work/image.tvg" --label "$work/label.bmp" --quiet \
    --user alice --password-file "$work/password" --json >"$dir/burn.json" 2>"$dir/burn.err"
  burn_exit=$?
  set -e
  log_shows "$dir" '"PUT /image/[^"]*" 200 ' || true
  first_put=$(grep -m 1 '"PUT /image/' "$dir/access.log" | sed -n 's/.*HTTP\/1\.1" \([0-9]*\) .*/\1/p')
  accepted=$(grep '"PUT /image/[^"]*" 200 ' "$dir/access.log" | head -n 1)
  if [ "$burn_exit" -eq 0 ]; then
    check_stored "$dir" image "$image_sha"
    check_stored "$dir" label "$label_sha"
    [ "$first_put" = 401 ] || fail "the first upload was answered $first_put, not 401"
    if [ -n "$answered" ]; then
      echo "$accepted" | grep -qF ",algorithm=$answered\" " ||
        fail "the accepted upload did not answer in $answered: $accepted"
    else
      echo "$accepted" | grep -q 'algorithm=' && fail "the accepted upload named an algorithm: $accepted"
    fi
    say "$case_name: tavonet burn passed (first upload challenged, answered in ${answered:-MD5})"
  else
    fail "tavonet burn exited $burn_exit (first PUT $first_put): $(cat "$dir/burn.err")"
  fi

  # One job query, read from the job page's JobStatus line.
  if "$tool" job "127.0.0.1:$port" 1 >"$dir/job.out" 2>"$dir/job.err"; then
    grep -q '^job 1: 4 (done)' "$dir/job.out" || fail "tavonet job said: $(cat "$dir/job.out")"
  else
    fail "tavonet job exited $?: $(cat "$dir/job.err")"
  fi
  end_case "$dir"
done 3<<EOF
MD5 Digest|MD5|
SHA-256 Digest|SHA-256|SHA-256
EOF

say "stage took $(($(date +%s) - stage_start)) s"
report_failures
