# SPDX-License-Identifier: MIT
# shellcheck shell=sh
# The opening lines the scripts share, sourced from each of them:
#
#   . "$(dirname "$0")/common.sh"
#
# Sets top (the checkout's top folder), jobs (the processor count) and sudo_cmd ("" as root,
# else sudo), and defines:
#   installed PACKAGE            whether a Debian package is installed
#   packages_of SET...           the packages of those sets in scripts/packages.list
#   install_missing NAME PKG...  apt-get installs those of the packages that are missing,
#                                saying "NAME: installing: ..." first; nothing when none is.
#                                No service starts while it installs, and the services and
#                                timers the install enabled are disabled again
#   enabled_units                the enabled services and timers, one a line: "unit NAME" for
#                                systemd's (the running manager's list, and the links in
#                                /etc/systemd/system/*.wants), "sysv NAME" for /etc/rc?.d's
#   need_netns NAME              exits 3, saying so, when scripts/netns-run cannot make a
#                                private network namespace here
# It does not change folder; a script that works from the top says `cd "$top"` itself.
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck disable=SC2034 # for the scripts that source this file
jobs=$(nproc 2>/dev/null || echo 2)
sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"

installed() {  # package
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

packages_of() {  # set...
  awk -v sets=" $* " '!/^#/ && NF >= 2 {
    for (i = 2; i <= NF; i++) if (index(sets, " " $i " ")) { print $1; break }
  }' "$top/scripts/packages.list"
}

enabled_units() {
  {
    if [ -d /run/systemd/system ] && command -v systemctl >/dev/null 2>&1; then
      systemctl list-unit-files --state=enabled --no-legend --no-pager 2>/dev/null |
        awk 'NF { print "unit " $1 }'
    fi
    for _link in /etc/systemd/system/*.wants/*; do
      [ -L "$_link" ] && echo "unit ${_link##*/}"
    done
    for _link in /etc/rc[0-6S].d/S*; do
      [ -L "$_link" ] && echo "sysv ${_link##*/S[0-9][0-9]}"
    done
  } | sort -u
}

# Disables what enabled_units lists in $1 but not in $2 (files), saying so.
_disable_new_units() {  # name before-file after-file
  comm -13 "$2" "$3" | while read -r _kind _unit; do
    echo "$1: disabling $_unit, which the install enabled"
    if [ "$_kind" = unit ] && command -v systemctl >/dev/null 2>&1; then
      $sudo_cmd systemctl disable --quiet "$_unit" >/dev/null 2>&1 || true
    elif [ "$_kind" = unit ]; then
      # No systemd here: the links its install made for a boot with it go, as systemctl
      # disable would remove them.
      $sudo_cmd find /etc/systemd/system -path "*.wants/$_unit" -type l -delete 2>/dev/null || true
    else
      $sudo_cmd update-rc.d "$_unit" disable >/dev/null 2>&1 || true
    fi
  done
}

install_missing() {  # name package...
  _name=$1
  shift
  _missing=""
  for _p in "$@"; do
    installed "$_p" || _missing="$_missing $_p"
  done
  [ -z "$_missing" ] && return 0
  echo "$_name: installing:$_missing"
  _units=$(mktemp -d)
  enabled_units >"$_units/before"
  $sudo_cmd apt-get update -qq
  # A package must not start a service of its own (apache2 would serve port 80): policy-rc.d
  # refuses every start while apt-get runs.
  _policy=/usr/sbin/policy-rc.d
  _made_policy=0
  if [ ! -e "$_policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo_cmd tee "$_policy" >/dev/null
    $sudo_cmd chmod 755 "$_policy"
    _made_policy=1
  fi
  _status=0
  # shellcheck disable=SC2086 # one word per package
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends $_missing ||
    _status=$?
  [ "$_made_policy" -eq 1 ] && $sudo_cmd rm -f "$_policy"
  # The install enabled its services for the next boot all the same: they go again, so that a
  # reboot starts nothing the scripts brought in.
  enabled_units >"$_units/after"
  _disable_new_units "$_name" "$_units/before" "$_units/after"
  enabled_units >"$_units/after"
  _left=$(comm -13 "$_units/before" "$_units/after" | tr '\n' ' ')
  rm -rf "$_units"
  if [ -n "$_left" ]; then
    echo "$_name: still enabled after the install: $_left" >&2
    return 1
  fi
  return "$_status"
}

need_netns() {  # name
  "$top/scripts/netns-run" true 2>/dev/null && return 0
  echo "$1: no private network namespace here; it needs one (scripts/netns-run)" >&2
  exit 3
}
