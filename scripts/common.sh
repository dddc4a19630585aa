# The opening lines the scripts share, sourced from each of them:
#
#   . "$(dirname "$0")/common.sh"
#
# Sets top (the checkout's top folder), jobs (the processor count) and sudo_cmd ("" as root,
# else sudo), and defines:
#   installed PACKAGE            whether a Debian package is installed
#   install_missing NAME PKG...  apt-get installs those of the packages that are missing,
#                                saying "NAME: installing: ..." first; nothing when none is
#   need_netns NAME              exits 3, saying so, when scripts/netns-run cannot make a
#                                private network namespace here
#   install_servers NAME "UNITS" PKG...
#                                installs those of the packages that are missing (a server such
#                                as apache2 or lighttpd) without letting their services start,
#                                then disables the UNITS the install enabled for the next boot
# It does not change folder; a script that works from the top says `cd "$top"` itself.
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"

installed() {  # package
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# Sets _missing to those of the packages that are not installed (" a b", or "").
missing_packages() {  # package...
  _missing=""
  for _p in "$@"; do
    installed "$_p" || _missing="$_missing $_p"
  done
}

install_missing() {  # name package...
  _name=$1
  shift
  missing_packages "$@"
  [ -z "$_missing" ] && return 0
  echo "$_name: installing:$_missing"
  $sudo_cmd apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends $_missing
}

need_netns() {  # name
  "$top/scripts/netns-run" true 2>/dev/null && return 0
  echo "$1: no private network namespace here; it needs one (scripts/netns-run)" >&2
  exit 3
}

service_enabled() {  # unit
  if command -v systemctl >/dev/null 2>&1; then
    systemctl is-enabled --quiet "$1.service" 2>/dev/null
  else
    ls /etc/rc[2345].d/S*"$1" >/dev/null 2>&1
  fi
}

install_servers() {  # name "units" package...
  _name=$1
  _units=$2
  shift 2
  missing_packages "$@"
  [ -z "$_missing" ] && return 0
  echo "$_name: installing:$_missing"
  _enabled_before=""
  for _unit in $_units; do
    service_enabled "$_unit" && _enabled_before="$_enabled_before $_unit"
  done
  $sudo_cmd apt-get update -qq
  # The package must not start a service of its own (the stage runs its own server from a
  # generated config on 127.0.0.1): policy-rc.d refuses every start while it installs.
  _policy=/usr/sbin/policy-rc.d
  _made_policy=0
  if [ ! -e "$_policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo_cmd tee "$_policy" >/dev/null
    $sudo_cmd chmod 755 "$_policy"
    _made_policy=1
  fi
  _status=0
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends $_missing ||
    _status=$?
  [ "$_made_policy" -eq 1 ] && $sudo_cmd rm -f "$_policy"
  [ "$_status" -eq 0 ] || exit "$_status"
  # The install enabled the services for the next boot all the same: disable those it enabled,
  # so that the machine does not serve after a reboot.
  for _unit in $_units; do
    case " $_enabled_before " in *" $_unit "*) continue ;; esac
    service_enabled "$_unit" || continue
    echo "$_name: disabling $_unit, which the install enabled"
    if command -v systemctl >/dev/null 2>&1; then
      $sudo_cmd systemctl disable --quiet "$_unit" 2>/dev/null || true
    else
      $sudo_cmd deb-systemd-helper disable "$_unit.service" 2>/dev/null || true
      $sudo_cmd update-rc.d "$_unit" disable >/dev/null 2>&1 || true
    fi
    if service_enabled "$_unit"; then
      echo "$_name: $_unit is still enabled after the install" >&2
      exit 1
    fi
  done
}
