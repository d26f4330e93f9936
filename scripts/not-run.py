#!/usr/bin/env python3
"""Lists the tests of a CTest run that did not run, from the run's JUnit file (ctest --output-junit FILE):

    skipped NAME: WHY      ended with the skip code (77): WHY is the GoogleTest cases that skipped, else the
                           test's last line of output
    disabled NAME          declared not to run in this tree (morvex_sanitizer_skip)
    not run NAME: WHY      CTest could not start it (no executable, a failed fixture): CTest fails the run itself

Nothing is printed when every test ran. Used by scripts/test.sh."""
import sys
import xml.etree.ElementTree as ElementTree


def why_skipped(output):
    lines = [line.strip() for line in output.splitlines() if line.strip()]
    # GoogleTest's own lines for each skipped case ("[  SKIPPED ] Suite.Case (0 ms)"), not its summary.
    cases = sorted({line.split("]", 1)[1].split(" (")[0].strip() for line in lines
                    if line.startswith("[  SKIPPED ]") and "listed below" not in line})
    if cases:
        return "GoogleTest skipped " + ", ".join(cases)
    return lines[-1] if lines else "no output"


def main(path):
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        status = case.get("status")
        if status == "disabled":
            print("disabled " + case.get("name"))
        elif status == "notrun":
            message = case.find("skipped").get("message", "") if case.find("skipped") is not None else ""
            if message.startswith("SKIP_"):
                print("skipped {}: {}".format(case.get("name"), why_skipped(case.findtext("system-out") or "")))
            else:
                print("not run {}: {}".format(case.get("name"), message or "no reason given"))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: not-run.py <JUnit file of a ctest run>")
    main(sys.argv[1])
