#!/usr/bin/env python3
"""Checks that every test a CTest run selected ran, and says why each one that did not run was left out.

    not-run.py [--allow-skips] JUNIT LISTING DECLARED

    JUNIT     the run's results (ctest --output-junit JUNIT)
    LISTING   the tests the same selection registers (ctest --show-only=json-v1 [CTEST-ARG...])
    DECLARED  the tests this build tree leaves out, one "NAME<tab>REASON" a line (morvex_sanitizer_skip writes it)

Prints a line for each test that did not run, then "P passed, F failed, N not run". A test may stay out only
where DECLARED names it; one that ended with the skip code 77 (CTest: "Skipped": a missing tool, display or
network namespace, or a GoogleTest case that skipped itself) only with --allow-skips. Any other test left out
prints a line starting "FAIL" and the exit code is 1; a file that cannot be read exits with 2. Used by
scripts/test.sh."""
import argparse
import json
import sys
import xml.etree.ElementTree as ElementTree


class Unreadable(Exception):
    pass


def why_skipped(output):
    lines = [line.strip() for line in output.splitlines() if line.strip()]
    # GoogleTest's own lines for each skipped case ("[  SKIPPED ] Suite.Case (0 ms)"), not its summary.
    cases = sorted({line.split("]", 1)[1].split(" (")[0].strip() for line in lines
                    if line.startswith("[  SKIPPED ]") and "listed below" not in line})
    if cases:
        return "GoogleTest skipped " + ", ".join(cases)
    return lines[-1] if lines else "no output"


def read(path, what, parse):
    try:
        with open(path, encoding="utf-8") as file:
            return parse(file)
    except (OSError, ValueError, KeyError, TypeError, ElementTree.ParseError) as error:
        raise Unreadable("cannot read {} {}: {}".format(what, path, error)) from error


def read_results(file):
    """name -> (status, CTest's message, the test's output), from a JUnit file."""
    results = {}
    for case in ElementTree.parse(file).getroot().iter("testcase"):
        skipped = case.find("skipped")
        message = skipped.get("message", "") if skipped is not None else ""
        results[case.attrib["name"]] = (case.attrib["status"], message, case.findtext("system-out") or "")
    return results


def read_registered(file):
    return [test["name"] for test in json.load(file)["tests"]]


def read_declared(file):
    declared = {}
    for line in file:
        if line.strip():
            name, reason = line.rstrip("\n").split("\t", 1)
            declared[name] = reason
    return declared


def check(registered, results, declared, allow_skips):
    """Returns the lines to print and whether every test left out may be."""
    lines, failures = [], []
    passed = failed = 0
    for name in registered:
        status, message, output = results.get(name, ("missing", "", ""))
        if status == "run":
            passed += 1
        elif status == "fail":
            failed += 1
        elif status == "disabled" and name in declared:
            lines.append("declared not to run here: {}: {}".format(name, declared[name]))
        elif status == "disabled":
            failures.append("disabled {}: not declared with morvex_sanitizer_skip and its reason".format(name))
        elif status == "notrun" and message.startswith("SKIP_"):
            why = why_skipped(output)
            if allow_skips:
                lines.append("skipped {}: {} (allowed outside CI)".format(name, why))
            else:
                failures.append("skipped {}: {} (on CI every test must run)".format(name, why))
        elif status == "notrun":
            failures.append("not run {}: {}".format(name, message or "no reason given"))
        else:
            failures.append("not run {}: not in the results".format(name))
    for name in sorted(set(results) - set(registered)):
        failures.append("{} is in the results but not in the listing of the selected tests".format(name))
    if not registered:
        failures.append("the selection registers no test")
    lines += ["FAIL " + failure for failure in failures]
    lines.append("{} passed, {} failed, {} not run".format(passed, failed, len(registered) - passed - failed))
    return lines, not failures


def main():
    parser = argparse.ArgumentParser(description="Checks that every test a CTest run selected ran.")
    parser.add_argument("--allow-skips", action="store_true", help="a test that skipped itself is no failure")
    parser.add_argument("junit")
    parser.add_argument("listing")
    parser.add_argument("declared")
    arguments = parser.parse_args()
    try:
        results = read(arguments.junit, "the results", read_results)
        registered = read(arguments.listing, "the listing of the tests", read_registered)
        declared = read(arguments.declared, "the tests declared not to run", read_declared)
    except Unreadable as error:
        print("FAIL {}".format(error))
        return 2
    lines, ok = check(registered, results, declared, arguments.allow_skips)
    print("\n".join(lines))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
