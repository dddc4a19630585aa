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
# It does not change folder; a script that works from the top says `cd "$top"` itself.
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"

installed() {  # package
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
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
  $sudo_cmd apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends $_missing
}

need_netns() {  # name
  "$top/scripts/netns-run" true 2>/dev/null && return 0
  echo "$1: no private network namespace here; it needs one (scripts/netns-run)" >&2
  exit 3
}
