#!/usr/bin/env python3
"""Checks the tests a build tree registers, before they run:
  - there are tests at all (a build that registers none would otherwise pass every check);
  - every test has a time limit, so a test that locks up ends at its limit instead of holding up
    the whole run;
  - every test of a Qt test program (label "qt") runs on a set platform (QT_QPA_PLATFORM in its
    environment), so it neither needs a display nor opens windows on the one it finds.

    ctest --test-dir BUILD --show-only=json-v1 | python3 tools/check-test-limits.py
"""
import json
import sys


def prop(test, name):
    for p in test.get("properties", []):
        if p.get("name") == name:
            return p.get("value")
    return None


def as_list(value):
    if value is None:
        return []
    return value if isinstance(value, list) else [value]


def report(what, names, total):
    print(f"{len(names)} of {total} tests {what}, among them:", file=sys.stderr)
    for name in names[:10]:
        print(f"  {name}", file=sys.stderr)


tests = json.load(sys.stdin).get("tests", [])
if not tests:
    print("no tests are registered: is the build tree built, and are the tests enabled?", file=sys.stderr)
    sys.exit(1)

no_limit = []
no_platform = []
for test in tests:
    name = test.get("name", "?")
    limit = prop(test, "TIMEOUT")
    if not (isinstance(limit, (int, float)) and limit > 0):
        no_limit.append(name)
    if "qt" in as_list(prop(test, "LABELS")):
        env = as_list(prop(test, "ENVIRONMENT"))
        if not any(isinstance(v, str) and v.startswith("QT_QPA_PLATFORM=") for v in env):
            no_platform.append(name)

if no_limit:
    report("have no time limit", no_limit, len(tests))
if no_platform:
    report('are labelled "qt" but set no QT_QPA_PLATFORM', no_platform, len(tests))
if no_limit or no_platform:
    sys.exit(1)
print(f"all {len(tests)} tests have a time limit, and every Qt test a platform")
