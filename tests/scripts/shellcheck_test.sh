#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs shellcheck over every shell script of the checkout: scripts/ (but its package list), the CI
# entry and every tests/**/*.sh, with the settings of .shellcheckrc (sourced files followed).
# Any warning or error fails; a warning that is wrong is disabled on its line, with the reason.
#
#   tests/scripts/shellcheck_test.sh SOURCE-DIR
set -eu
src=$1
if ! command -v shellcheck >/dev/null 2>&1; then
  echo "shellcheck_test: shellcheck is not installed (scripts/install-deps installs it)"
  [ "${CI:-}" = "true" ] && exit 1
  exit 3
fi
cd "$src"
# shellcheck disable=SC2046 # one word per file; none has a space
shellcheck --severity=warning .ci/run $(find scripts -type f ! -name '*.list' | sort) \
  $(find tests -name '*.sh' | sort)
echo "shellcheck_test: no warnings in $(find scripts -type f ! -name '*.list' | wc -l) scripts and" \
  "$(find tests -name '*.sh' | wc -l) shell tests"
