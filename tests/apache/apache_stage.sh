#!/bin/sh
# SPDX-License-Identifier: MIT
# The client against a real, general-purpose HTTP server: Apache httpd from Debian's apache2
# package, configured into a temporary folder and run in the foreground as a child of this
# script on 127.0.0.1 (stopped by its pid). mod_auth_digest checks the client's Digest answers,
# mod_dav stores the uploads, mod_headers adds the tn_ext_* reply headers Apache cannot know,
# and two CGI scripts (sh) answer the login and, in some cases, the protocol version (CGI output
# has no length, so Apache sends it chunked on a kept-alive connection).
#
# A relay (target_relay.pl) stands in front of Apache and gives each request target a leading
# "/": the client writes "GET user/user.html?..." without one, the one form of the client that
# Apache refuses (400 before any module sees the request). Nothing else is changed on the wire.
#
# Each case runs the real `tavonet info` and `tavonet burn`, and the host retry_burn_host, which
# retries an upload once after a challenge as hosts are told to; the stored image (at least
# 200 MiB) and label must have the SHA-256 of their sources.
#
#   apache_stage.sh BUILD_DIR
#
# Run inside scripts/netns-run. TAVONET_APACHE_IMAGE_MIB sets the image size (default 200),
# TAVONET_APACHE_KEEP=1 keeps the temporary folder (configs, logs, stored files). Exit 0 passed,
# 1 failed.
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
tool="$build/tools/tavonet/tavonet"
plugin=$(find "$build" -name 'libTavoNET.so' -print -quit)
host="$build/tests/apache/retry_burn_host"
httpd=/usr/sbin/apache2
modules=/usr/lib/apache2/modules
image_mib=${TAVONET_APACHE_IMAGE_MIB:-200}
for need in "$tool" "$plugin" "$host" "$httpd"; do
  [ -x "$need" ] || [ -f "$need" ] || { echo "apache_stage: missing $need" >&2; exit 1; }
done

# shellcheck source=stage_lib.sh
. "$here/stage_lib.sh"
# The sources: an image of $image_mib MiB and a label bitmap.
begin_stage apache_stage "${TAVONET_APACHE_KEEP:-0}" "$image_mib" 300000

realm="TavoNETUser@127.0.0.1"
run_user=""
[ "$(id -u)" -eq 0 ] && run_user=www-data

# write_site DIR KEEPALIVE(On|Off) NONCE_SECONDS VERSION(cgi|static) PORT
write_site() {
  dir=$1 keepalive=$2 lifetime=$3 version=$4 port=$5 limit=${6:-0}
  mkdir -p "$dir/run" "$dir/htdocs/user" "$dir/htdocs/status" "$dir/htdocs/jobstatus" \
    "$dir/htdocs/image" "$dir/htdocs/label"
  # Apache's password file for Digest: user:realm:MD5(user:realm:password).
  printf 'alice:%s:%s\n' "$realm" "$(printf 'alice:%s:secret' "$realm" | md5sum | cut -d' ' -f1)" \
    >"$dir/digest.users"
  # The login: burn right 0 for alice / secret, else 2 (bad login).
  write_login "$dir"
  if [ "$version" = cgi ]; then
    # The body follows the head after a pause: Apache has then sent the head without knowing the
    # body's length, so the reply is chunked however fast the script ends (a script whose whole
    # output is there at once may get a Content-Length instead).
    printf '#!/bin/sh\nprintf "Content-Type: text/plain\\r\\n\\r\\n"\nsleep 0.3\nprintf "ProtocolVersion=1\\r\\n"\n' \
      >"$dir/htdocs/user/dyn_server_protocol_version.html"
    version_handler='<Files "dyn_server_protocol_version.html">
      SetHandler cgi-script
    </Files>'
  else
    printf 'ProtocolVersion=1\r\n' >"$dir/htdocs/user/dyn_server_protocol_version.html"
    version_handler=""
  fi
  chmod 755 "$dir/htdocs/user/"*.html
  : >"$dir/htdocs/status/dyn_serverstatus_serverstatus.html"
  printf 'JobStatus=4\r\n' >"$dir/htdocs/jobstatus/job.html"
  if [ -n "$run_user" ]; then
    chown "$run_user:$run_user" "$dir/htdocs/image" "$dir/htdocs/label" "$dir/run"
  fi
  user_lines=""
  [ -n "$run_user" ] && user_lines="User $run_user
Group $run_user"
  auth="AuthType Digest
    AuthName \"$realm\"
    AuthDigestProvider file
    AuthUserFile $dir/digest.users
    AuthDigestNonceLifetime $lifetime
    Require valid-user"
  cat >"$dir/httpd.conf" <<EOF
ServerRoot $dir
ServerName 127.0.0.1
Listen 127.0.0.1:$port
PidFile $dir/run/httpd.pid
DefaultRuntimeDir $dir/run
Mutex file:$dir/run default
ErrorLog $dir/error.log
LogLevel warn auth_digest:info
$user_lines
LoadModule mpm_prefork_module $modules/mod_mpm_prefork.so
LoadModule authz_core_module $modules/mod_authz_core.so
LoadModule authz_user_module $modules/mod_authz_user.so
LoadModule authn_core_module $modules/mod_authn_core.so
LoadModule authn_file_module $modules/mod_authn_file.so
LoadModule auth_digest_module $modules/mod_auth_digest.so
LoadModule dav_module $modules/mod_dav.so
LoadModule dav_fs_module $modules/mod_dav_fs.so
LoadModule headers_module $modules/mod_headers.so
LoadModule cgi_module $modules/mod_cgi.so
LoadModule mime_module $modules/mod_mime.so
StartServers 2
MinSpareServers 1
MaxSpareServers 4
MaxRequestWorkers 8
Timeout 30
KeepAlive $keepalive
TypesConfig /etc/mime.types
LogFormat "%h \"%r\" %>s len=%{Content-Length}i te=%{Transfer-Encoding}i auth=\"%{Authorization}i\" out-auth=\"%{WWW-Authenticate}o\" te-out=%{Transfer-Encoding}o conn=%{Connection}o" stage
CustomLog $dir/access.log stage
DocumentRoot $dir/htdocs
DavLockDB $dir/run/davlock
# Every reply carries the server's status headers, as a burn server's do (a header name with
# underscores is fine in a reply; Apache drops such request fields only from CGI environments).
Header always set tn_ext_server_status "526336"
Header always set tn_ext_srv_location "Apache stage"
Header always set tn_ext_srv_description "Apache httpd with mod_dav"
Header always set tn_ext_srv_version "v2.4.0.0"
Header always set tn_ext_recorder_speed "48"
Header always set tn_ext_free_disk_space "4096"
<Directory />
    AllowOverride None
    Require all denied
</Directory>
<Directory $dir/htdocs>
    Require all granted
</Directory>
<Directory $dir/htdocs/user>
    Options +ExecCGI
    <Files "user.html">
      SetHandler cgi-script
    </Files>
    $version_handler
</Directory>
<Directory $dir/htdocs/status>
    Header always set tn_ext_burn_right "0"
</Directory>
<Directory $dir/htdocs/jobstatus>
    Header always set tn_ext_job_id "1"
    Header always set tn_ext_job_status "4"
</Directory>
<Directory $dir/htdocs/image>
    Dav On
    $auth
    LimitRequestBody $limit
    Header set tn_ext_job_id "1"
    Header set tn_ext_job_status "1"
</Directory>
<Directory $dir/htdocs/label>
    Dav On
    $auth
    Header set tn_ext_job_id "1"
    Header set tn_ext_label_reply "LABEL_ADDED"
</Directory>
EOF
}

# start_servers CASE_DIR: Apache on a free port, the relay in front; sets port (the relay's).
start_servers() {
  dir=$1
  # A session of its own: prefork's parent ends its children by signalling its process group.
  setsid "$httpd" -f "$dir/httpd.conf" -DFOREGROUND >"$dir/httpd.out" 2>&1 </dev/null &
  server_pid=$!
  start_relay "$apache_port" "$dir" || return 1
  deadline=$(($(date +%s) + 15))
  while [ "$(date +%s)" -lt "$deadline" ]; do
    if curl -s -o /dev/null "http://127.0.0.1:$apache_port/status/"; then
      return 0
    fi
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "apache_stage: Apache or the relay did not start:" >&2
  cat "$dir/httpd.out" "$dir/error.log" "$dir/relay.log" >&2 2>/dev/null || true
  return 1
}

# No qop list case: Apache 2.4's mod_auth_digest offers qop="auth" alone (AuthDigestQop refuses
# "auth auth-int"), and mod_headers' "Header always edit" does not reach its challenge; the
# client's choice of "auth" from a list is tested against peers of the suite instead.
export TAVONET_LIBRARY="$plugin"
stage_start=$(date +%s)
# name | KeepAlive | nonce lifetime (s) | protocol version resource | host pause (s) |
# LimitRequestBody of the image folder (0: none)
# The host pauses between image and label for longer than the nonce lives, so that the label's
# upload meets an expired nonce and Apache's stale=true challenge.
while IFS='|' read -r case_name keepalive lifetime version pause limit <&3; do
  dir="$work/case-$(echo "$case_name" | tr 'A-Z' 'a-z' | tr -c 'a-z0-9\n' '-')"
  apache_port=$(free_port)
  write_site "$dir" "$keepalive" "$lifetime" "$version" "$apache_port" "$limit"
  start_servers "$dir" || { fail "servers did not start"; stop_servers; continue; }
  say "$case_name: Apache pid $server_pid on $apache_port, relay on $port"

  # tavonet info: protocol version, status, login.
  if "$tool" info "127.0.0.1:$port" --user alice --password-file "$work/password" --json \
      >"$dir/info.json" 2>"$dir/info.err"; then
    grep -q '"Apache stage"' "$dir/info.json" || fail "info shows no location: $(cat "$dir/info.json")"
    say "$case_name: tavonet info passed"
  else
    fail "tavonet info exited $?: $(cat "$dir/info.err")"
  fi

  # What the case is about showed on the wire.
  if [ "$version" = cgi ]; then
    log_shows "$dir" '"GET /user/dyn_server_protocol_version.html HTTP/1.1" 200 .*te-out=chunked' ||
      fail "the protocol version reply was not chunked"
  fi
  if [ "$keepalive" = Off ]; then
    log_shows "$dir" ' 200 .*conn=close' || fail "Apache did not answer with Connection: close"
  fi

  if [ "$limit" -gt 0 ]; then
    # Apache refuses the image with 413 once it has read past the limit, before the body's
    # end: the upload stops there instead of sending the rest of the 200 MiB.
    started=$(date +%s)
    set +e
    "$tool" burn "127.0.0.1:$port" "$work/image.tvg" --quiet --user alice \
      --password-file "$work/password" >"$dir/burn.out" 2>"$dir/burn.err"
    burn_exit=$?
    set -e
    took=$(($(date +%s) - started))
    log_shows "$dir" '"PUT /image/.*HTTP/1\.1" 413 ' || true
    refused=$(grep -c '"PUT /image/.*HTTP/1\.1" 413 ' "$dir/access.log" || true)
    # The failure line says what Apache answered, not a code of the library's table.
    if [ "$burn_exit" -eq 8 ] && [ "$refused" -ge 1 ] && [ "$took" -le 5 ] &&
      grep -q "the server answered 413" "$dir/burn.err"; then
      say "$case_name: tavonet burn refused with 413 after $took s: $(cat "$dir/burn.err")"
    else
      fail "tavonet burn exited $burn_exit after $took s with $refused 413 replies: $(cat "$dir/burn.err")"
    fi
    stop_servers
    continue
  fi

  # tavonet burn: the whole image, then the label.
  rm -f "$dir"/htdocs/image/* "$dir"/htdocs/label/*
  set +e
  "$tool" burn "127.0.0.1:$port" "$work/image.tvg" --label "$work/label.bmp" --watch --quiet \
    --user alice --password-file "$work/password" --json >"$dir/burn.json" 2>"$dir/burn.err"
  burn_exit=$?
  set -e
  # Its first upload after the login carries the client's built-in nonce: Apache answers 401
  # before the body's end, the upload stops there, and the tool sends it once more.
  log_shows "$dir" '"PUT /image/' || true
  first_put=$(grep -m 1 '"PUT /image/' "$dir/access.log" | sed -n 's/.*HTTP\/1\.1" \([0-9]*\) .*/\1/p')
  if [ "$burn_exit" -eq 0 ]; then
    check_stored "$dir" image "$image_sha"
    check_stored "$dir" label "$label_sha"
    [ "$first_put" = 401 ] || fail "the first upload was answered $first_put, not 401"
    say "$case_name: tavonet burn passed (first upload challenged, sent again)"
  else
    fail "tavonet burn exited $burn_exit (first PUT $first_put): $(cat "$dir/burn.err")"
  fi

  # The host that retries once.
  rm -f "$dir"/htdocs/image/* "$dir"/htdocs/label/*
  if TAVONET_PASSWORD=secret "$host" "$plugin" 127.0.0.1 "$port" alice "$work/image.tvg" \
      "$work/label.bmp" "$pause" >"$dir/host.out" 2>&1; then
    sed 's/^/    /' "$dir/host.out"
    check_stored "$dir" image "$image_sha"
    check_stored "$dir" label "$label_sha"
    if [ "$pause" -gt 0 ]; then
      log_shows "$dir" 'stale=true' || fail "Apache sent no stale=true challenge"
    fi
  else
    fail "retry_burn_host failed: $(cat "$dir/host.out")"
  fi
  end_case "$dir"
done 3<<EOF
keep-alive, chunked protocol version (CGI)|On|300|cgi|0|0
Connection: close|Off|300|static|0|0
nonce expiry, stale=true|On|2|static|3|0
LimitRequestBody refusing mid-upload|On|300|static|0|10485760
EOF

say "stage took $(($(date +%s) - stage_start)) s"
report_failures
