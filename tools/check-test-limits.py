#!/usr/bin/env python3
"""Fails when a registered test has no time limit, so a test that locks up ends at its limit
instead of holding up the whole run.

    ctest --test-dir BUILD --show-only=json-v1 | python3 tools/check-test-limits.py
"""
import json
import sys

tests = json.load(sys.stdin).get("tests", [])
missing = []
for test in tests:
    limits = [p.get("value") for p in test.get("properties", []) if p.get("name") == "TIMEOUT"]
    if not any(isinstance(v, (int, float)) and v > 0 for v in limits):
        missing.append(test.get("name", "?"))
if missing:
    print(f"{len(missing)} of {len(tests)} tests have no time limit, among them:", file=sys.stderr)
    for name in missing[:10]:
        print(f"  {name}", file=sys.stderr)
    sys.exit(1)
print(f"all {len(tests)} tests have a time limit")
