#!/usr/bin/env python3
"""Prints the build targets that the tests a ctest run would select need, one a line.

    scripts/suite-targets.py BUILD_DIR [CTEST-ARG...]     e.g. build-asan -L network

Every file of the build tree that a selected test's command names (its program, a plug-in it loads, a program a
script runs) is a target; what those load by a compiled-in path is their own dependency in the build files.
Disabled tests need nothing, and nor do scripts that run only what the system has: then it prints nothing.
scripts/test.sh builds the sanitizer trees with this: only what their suites run.
"""
import json
import os
import subprocess
import sys


def main():
    build_dir = os.path.abspath(sys.argv[1])
    listing = subprocess.run(["ctest", "--show-only=json-v1", *sys.argv[2:]], cwd=build_dir, check=True,
                             capture_output=True, text=True).stdout
    outputs = set()
    for line in subprocess.run(["ninja", "-t", "targets", "all"], cwd=build_dir, check=True, capture_output=True,
                               text=True).stdout.splitlines():
        outputs.add(line.rsplit(": ", 1)[0])

    targets = set()
    for test in json.loads(listing)["tests"]:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        if properties.get("DISABLED"):
            continue
        for argument in test.get("command", []):
            if not os.path.isabs(argument):
                continue
            relative = os.path.relpath(argument, build_dir)
            if relative in outputs:
                targets.add(relative)
    if targets:
        print("\n".join(sorted(targets)))


if __name__ == "__main__":
    main()
