# SPDX-License-Identifier: MIT
# shellcheck shell=sh
# Shell functions of the stages that run the tool against a general-purpose HTTP server (the
# Apache httpd stage here, the lighttpd stage in tests/lighttpd), sourced by each:
#
#   begin_stage NAME KEEP MIB LABEL_BYTES
#                                sets stage (NAME, in lines) and work (a temporary folder,
#                                removed at exit unless KEEP is 1, the servers stopped first),
#                                and makes the sources work/image.tvg (MIB MiB) and
#                                work/label.bmp (LABEL_BYTES after "BM"), their image_sha and
#                                label_sha, and work/password (secret)
#   stop_servers                 ends the relay and the server whose pid is server_pid
#
#   say TEXT...                  a progress line
#   fail TEXT...                 a failure line; counts failures and names the failed cases
#   log_shows DIR REGEX          waits (at most 10 s) for DIR/access.log to hold a matching line
#   free_port                    a free TCP port on 127.0.0.1
#   start_relay UPSTREAM DIR     tests/apache/target_relay.pl in front of UPSTREAM; sets relay_pid
#                                and port (the relay's) once it listens, else fails
#   stop_relay                   ends the relay started last
#   check_stored DIR KIND SHA    the one file stored under DIR/htdocs/KIND has SHA-256 SHA
#   end_case DIR                 stops the servers; after a failure shows DIR's access and error
#                                logs
#   report_failures              the stage's last line: passed, or its failures (exit 1)
#   write_login DIR              the login resource DIR/htdocs/user/user.html (a CGI script) and
#                                its users file DIR/login.users for alice / secret
stage_lib_dir=$(cd "$(dirname "$0")/../apache" && pwd)
failures=0
failed_cases=""
case_name=""
relay_pid=""
server_pid=""

begin_stage() {  # name keep mib label-bytes
  stage=$1
  keep=$2
  work=$(mktemp -d "/tmp/tavonet-$stage.XXXXXX")
  chmod 755 "$work"
  trap end_stage EXIT
  trap 'exit 1' INT TERM
  say "generating a $3 MiB image"
  head -c $(($3 * 1024 * 1024)) /dev/urandom >"$work/image.tvg"
  { printf 'BM'; head -c "$4" /dev/urandom; } >"$work/label.bmp"
  # shellcheck disable=SC2034 # image_sha, label_sha and port are for the sourcing stage
  image_sha=$(sha256sum "$work/image.tvg" | cut -d' ' -f1)
  # shellcheck disable=SC2034
  label_sha=$(sha256sum "$work/label.bmp" | cut -d' ' -f1)
  printf 'secret\n' >"$work/password"
  chmod 600 "$work/password"
}

end_stage() {
  stop_servers
  if [ "$keep" = 1 ]; then echo "$stage: kept $work"; else rm -rf "$work"; fi
}

stop_servers() {
  stop_relay
  # SIGTERM to a server running in the foreground stops its children too.
  [ -n "$server_pid" ] && { kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; }
  server_pid=""
}

say() { echo "$stage: $(date +%T) $*"; }

fail() {
  echo "$stage: FAILED: $case_name: $*" >&2
  failures=$((failures + 1))
  case "|$failed_cases|" in *"|$case_name|"*) ;; *) failed_cases="${failed_cases:+$failed_cases|}$case_name" ;; esac
}

# A server writes a request's access-log line after it has sent the reply, so a client that has
# already exited may be ahead of its log.
log_shows() {  # dir extended-regex
  tries=0
  until grep -Eq "$2" "$1/access.log" 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -le 100 ] || return 1
    sleep 0.1
  done
}

free_port() {
  perl -MIO::Socket::INET -e 'print IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 0,
    Listen => 1)->sockport, "\n"'
}

start_relay() {  # upstream-port dir
  rm -f "$2/relay.port"
  perl "$stage_lib_dir/target_relay.pl" "$1" "$2/relay.port" 2>"$2/relay.log" &
  relay_pid=$!
  port=""
  tries=0
  until [ -s "$2/relay.port" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 150 ] || { cat "$2/relay.log" >&2; return 1; }
    sleep 0.1
  done
  # shellcheck disable=SC2034
  port=$(cat "$2/relay.port")
}

stop_relay() {
  [ -n "$relay_pid" ] && { kill "$relay_pid" 2>/dev/null || true; wait "$relay_pid" 2>/dev/null || true; }
  relay_pid=""
}

check_stored() {  # dir kind(image|label) want-sha
  stored=$(find "$1/htdocs/$2" -type f -print -quit)
  [ -n "$stored" ] || { fail "no $2 stored"; return; }
  sha=$(sha256sum "$stored" | cut -d' ' -f1)
  if [ "$sha" = "$3" ]; then
    say "$case_name: the stored $2 $(basename "$stored") ($(stat -c %s "$stored") bytes) has its source's SHA-256"
  else
    fail "the stored $2 has SHA-256 $sha, its source $3"
  fi
}

end_case() {  # dir
  stop_servers
  [ "$failures" -gt 0 ] || return 0
  echo "--- $case_name: access log" >&2
  cut -c 1-400 "$1/access.log" >&2 || true
  echo "--- error log" >&2
  tail -n 20 "$1/error.log" >&2 || true
}

report_failures() {
  if [ "$failures" -gt 0 ]; then
    echo "$stage: $failures failure(s), in: $(echo "$failed_cases" | sed 's/|/; /g')" >&2
    exit 1
  fi
  say "all cases passed"
}

write_login() {  # dir
  mkdir -p "$1/htdocs/user"
  printf 'alice:secret\n' >"$1/login.users"
  cp "$stage_lib_dir/login.cgi" "$1/htdocs/user/user.html"
  chmod 755 "$1/htdocs/user/user.html"
}
