#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every TEST, TEST_F and TEST_P group of the suite's sources runs somewhere: in a test ctest
lists, or in a program a script runs (the kill loop, the soak). A group in a source that no
program was built from, or in a program no test runs, fails the check with its file and line.
The Windows stage's own sources (tests/windows) are its build's, not this one's.

  every_group_runs.py SOURCE-DIR BUILD-DIR CTEST [SCRIPT-RUN-PROGRAM...]
"""
import json
import os
import re
import subprocess
import sys

SOURCE_GROUP = re.compile(r"^[ \t]*(?:TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\(\s*(\w+)\s*,", re.M)
LISTED_GROUP = re.compile(r"^([^ #]+)\.(?: +#.*)?$")


def base_group(name):
    """A group as the source names it: without a TEST_P instantiation's "Inst/" or a typed
    group's "/N"."""
    parts = name.split("/")
    return parts[1] if len(parts) > 1 and not parts[1].isdigit() else parts[0]


def source_groups(source):
    found = {}
    for folder, dirs, files in os.walk(os.path.join(source, "tests")):
        dirs[:] = sorted(d for d in dirs if os.path.join(folder, d) != os.path.join(source, "tests", "windows"))
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for match in SOURCE_GROUP.finditer(text):
                line = text.count("\n", 0, match.start()) + 1
                found.setdefault(match.group(1), f"{os.path.relpath(path, source)}:{line}")
    return found


def is_gtest_program(path):
    try:
        with open(path, "rb") as f:
            return b"gtest_list_tests" in f.read()
    except OSError:
        return False


listings = {}


def listed_groups(program, test_filter=None):
    key = (program, test_filter)
    if key not in listings:
        args = [program, "--gtest_list_tests"] + ([f"--gtest_filter={test_filter}"] if test_filter else [])
        out = subprocess.run(args, capture_output=True, text=True, timeout=120, check=True).stdout
        listings[key] = {base_group(m.group(1)) for m in map(LISTED_GROUP.match, out.splitlines()) if m}
    return listings[key]


def filter_groups(program, test_filter):
    """The groups a --gtest_filter selects: read off a filter that names whole tests, else asked
    of the program."""
    positive = test_filter.split("-", 1)[0]
    patterns = [p for p in positive.split(":") if p]
    if patterns and not test_filter.count("-") and all("*" not in p and "?" not in p for p in patterns):
        return {base_group(p.rsplit(".", 1)[0]) for p in patterns}
    return listed_groups(program, test_filter)


def run_program(command):
    """The program a test's command runs and its arguments, past the wrappers env (with its -u
    NAME and NAME=VALUE words) and scripts/netns-run."""
    words = list(command)
    while words:
        if os.path.basename(words[0]) == "env":
            words.pop(0)
            while words and (words[0] == "-u" or "=" in words[0]):
                words = words[2:] if words[0] == "-u" else words[1:]
        elif os.path.basename(words[0]) == "netns-run":
            words.pop(0)
        else:
            return words[0], words[1:]
    return None, []


def run_groups(build, ctest, extra):
    shown = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                           capture_output=True, text=True, timeout=300, check=True).stdout
    tests_dir = os.path.realpath(os.path.join(build, "tests")) + os.sep
    groups = set()
    for test in json.loads(shown).get("tests", []):
        program, args = run_program(test.get("command") or [])
        if not (program and os.path.realpath(program).startswith(tests_dir) and is_gtest_program(program)):
            continue
        filters = [w.split("=", 1)[1] for w in args if w.startswith("--gtest_filter=")]
        groups |= filter_groups(program, filters[0]) if filters else listed_groups(program)
    for program in extra:
        groups |= listed_groups(program)
    return groups


def main():
    source, build, ctest, *extra = sys.argv[1:]
    declared = source_groups(source)
    ran = run_groups(build, ctest, extra)
    missing = sorted((where, group) for group, where in declared.items() if group not in ran)
    for where, group in missing:
        print(f"FAIL: {where}: the group {group} runs in no test ctest lists and no program a script runs")
    if missing:
        return 1
    print(f"every_group_runs: all {len(declared)} test groups of the sources run")
    return 0


if __name__ == "__main__":
    sys.exit(main())
