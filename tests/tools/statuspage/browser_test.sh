#!/bin/sh
# SPDX-License-Identifier: MIT
# The status page in a real browser: headless chromium loads / from a server fed with a fixture
# document (two servers, receipts in every final state) and the test checks what the page shows
# once its script has run: both server cards with their names, every receipt's outcome, the
# uncertain one's advice, an image name shown as text (never as markup), and no error. Then it
# saves screenshots (a wide window and a phone-sized one) under OUT_DIR.
#
#   browser_test.sh FIXTURE_SERVER FIXTURE.json OUT_DIR
#
# Exits 3 (a skip) when no chromium is installed.
set -eu
server=$1 fixture=$2 out=$3
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "SKIP: chromium is not installed (apt-get install chromium); the browser test did not run"
  exit 3
fi
mkdir -p "$out"
work=$(mktemp -d)
# Chromium keeps crash reports, settings and a dconf cache in the home folder: it gets one in
# the work folder, which goes at the end.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export XDG_DATA_HOME="$work/home/.local/share"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
"$server" "$fixture" --seconds 120 >"$work/url" 2>"$work/server.err" &
pid=$!
i=0
until [ -s "$work/url" ] || [ $i -ge 100 ]; do sleep 0.1; i=$((i + 1)); done
url=$(head -n 1 "$work/url")
[ -n "$url" ] || { cat "$work/server.err"; echo "FAIL: the fixture server printed no address"; exit 1; }

flags="--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
  --disable-component-update --disable-sync --hide-scrollbars"
[ "$(id -u)" -eq 0 ] && flags="$flags --no-sandbox"
run_browser() {  # profile-name extra-flags...
  profile=$work/$1; shift
  mkdir -p "$profile"
  # shellcheck disable=SC2086
  timeout 90 "$browser" $flags --user-data-dir="$profile" --virtual-time-budget=5000 "$@" "$url" \
    2>>"$work/browser.err"
}

run_browser dom --dump-dom >"$work/dom.html" || { tail -n 20 "$work/browser.err"; echo "FAIL: chromium failed"; exit 1; }
cp "$work/dom.html" "$out/status-page-dom.html"

# What the page shows: <main> as the script filled it in (the style and script hold the same
# attribute names and would count too).
sed -n '/<main>/,/<\/main>/p' "$work/dom.html" >"$work/main.html"
failed=0
expect() {  # count pattern what
  found=$(grep -o -- "$2" "$work/main.html" | wc -l)
  if [ "$found" -ne "$1" ]; then
    echo "FAIL: the page shows $3 $found times, expected $1 ($2)"
    failed=1
  fi
}
if ! grep -q '<body data-state="live"' "$work/dom.html"; then
  echo "FAIL: the page is not live (an error, or its script did not run): $(grep -o '<body[^>]*>' "$work/dom.html")"
  failed=1
fi
expect 0 '<div id="problem" role="alert">[^<]' "an error message"
expect 1 'data-server-id="127.0.0.1:8080"' "server burner-1's card"
expect 1 'data-server-id="127.0.0.1:8081"' "server burner-2's card"
expect 1 '<h3>burner-1</h3>' "burner-1's name"
expect 1 '<h3>burner-2</h3>' "burner-2's name"
expect 2 'data-outcome="done"' "a done receipt"
expect 1 'data-outcome="failed"' "a failed receipt"
expect 1 'data-outcome="uncertain"' "an uncertain receipt"
expect 1 'What to do: Check burner-2' "the uncertain receipt's advice"
expect 1 '<span class="name">photos-&lt;b&gt;bold&lt;/b&gt;.iso</span>' "an image name with markup in it, as text"
expect 0 '<b>bold</b>' "an image name's markup as markup"
expect 1 'data-state="uploading"' "the image being uploaded"
if [ "$failed" -ne 0 ]; then
  echo "the page as chromium saw it: $out/status-page-dom.html"
  exit 1
fi

run_browser wide --window-size=1280,1150 --screenshot="$out/status-page.png" >/dev/null
run_browser phone --window-size=412,2000 --screenshot="$out/status-page-phone.png" >/dev/null
for shot in status-page.png status-page-phone.png; do
  [ -s "$out/$shot" ] || { echo "FAIL: no screenshot $out/$shot"; exit 1; }
done
echo "the page shows both servers and every outcome; screenshots: $out/status-page.png, $out/status-page-phone.png"
