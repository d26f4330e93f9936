#!/usr/bin/env python3
"""scripts/not-run.py on results, listings and declarations as CTest and CMake write them: a test left out
in any way but a declared one fails the check, and so does a file it cannot read."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "not-run.py")
THREADS_REASON = "starts no thread: nothing for ThreadSanitizer to watch"

PASSED = ("run", None, "")
FAILED = ("fail", None, "")
DISABLED = ("disabled", None, "Disabled")
SKIPPED = ("notrun", "SKIP_RETURN_CODE=77", "[  SKIPPED ] Sandbox.EntersNamespace (0 ms)\n")
NO_PROGRAM = ("notrun", "Unable to find executable", "Unable to find executable: /build/gone")


def junit(results):
    """A JUnit file as ctest --output-junit writes it."""
    cases = []
    for name, (status, message, output) in results.items():
        skipped = '\n\t\t<skipped message="{}"/>'.format(message) if message else ""
        cases.append('\t<testcase name="{0}" classname="{0}" time="0.1" status="{1}">{2}\n'
                     '\t\t<system-out>{3}</system-out>\n\t</testcase>'.format(name, status, skipped, output))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="build" tests="{}" failures="0">\n{}\n'
            '</testsuite>\n'.format(len(results), "\n".join(cases)))


def listing(names):
    return json.dumps({"kind": "ctestInfo", "tests": [{"name": name, "properties": []} for name in names]})


def check(results_text, listing_text, declared_text, allow_skips=False):
    """Runs the check on these files (None: no such file); returns its exit code and lines."""
    with tempfile.TemporaryDirectory() as folder:
        paths = [os.path.join(folder, name) for name in ("results.xml", "registered.json", "declared.tsv")]
        for path, text in zip(paths, (results_text, listing_text, declared_text)):
            if text is not None:
                with open(path, "w", encoding="utf-8") as file:
                    file.write(text)
        command = [sys.executable, SCRIPT] + (["--allow-skips"] if allow_skips else []) + paths
        done = subprocess.run(command, capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout.splitlines()


class NotRunCheck(unittest.TestCase):
    def test_left_out_tests(self):
        declared = "network_sandbox_tests\t{}\n".format(THREADS_REASON)
        cases = [
            # what, results, allow skips, exit code, the line that says why
            ("every test ran", {"log_file_tests": PASSED, "udp_tests": PASSED}, False, 0,
             "2 passed, 0 failed, 0 not run"),
            ("a failure is CTest's to fail", {"udp_tests": FAILED}, False, 0, "0 passed, 1 failed, 0 not run"),
            ("declared, with its reason", {"network_sandbox_tests": DISABLED}, False, 0,
             "declared not to run here: network_sandbox_tests: " + THREADS_REASON),
            ("disabled, not declared", {"udp_tests": DISABLED}, False, 1,
             "FAIL disabled udp_tests: not declared with morvex_sanitizer_skip and its reason"),
            ("skipped on CI", {"udp_tests": SKIPPED}, False, 1,
             "FAIL skipped udp_tests: GoogleTest skipped Sandbox.EntersNamespace (on CI every test must run)"),
            ("skipped locally", {"udp_tests": SKIPPED}, True, 0,
             "skipped udp_tests: GoogleTest skipped Sandbox.EntersNamespace (allowed outside CI)"),
            ("declared, but skipped", {"network_sandbox_tests": SKIPPED}, False, 1,
             "FAIL skipped network_sandbox_tests: GoogleTest skipped Sandbox.EntersNamespace "
             "(on CI every test must run)"),
            ("no program", {"udp_tests": NO_PROGRAM}, False, 1, "FAIL not run udp_tests: Unable to find executable"),
        ]
        for what, results, allow_skips, code, line in cases:
            with self.subTest(what):
                returned, lines = check(junit(results), listing(results), declared, allow_skips)
                self.assertEqual(returned, code, lines)
                self.assertIn(line, lines)

    def test_registered_but_not_in_the_results(self):
        code, lines = check(junit({"log_file_tests": PASSED}), listing(["log_file_tests", "clap_gui_tests"]), "")
        self.assertEqual(code, 1, lines)
        self.assertIn("FAIL not run clap_gui_tests: not in the results", lines)
        self.assertEqual(lines[-1], "1 passed, 0 failed, 1 not run")

    def test_no_test_selected(self):
        code, lines = check(junit({}), listing([]), "")
        self.assertEqual(code, 1, lines)
        self.assertIn("FAIL the selection registers no test", lines)

    def test_unreadable_files(self):
        results = {"log_file_tests": PASSED, "udp_tests": PASSED}
        whole, registered = junit(results), listing(results)
        cases = [
            # what, results, listing, declared, how the one line starts
            ("truncated results", whole[:len(whole) // 2], registered, "", "FAIL cannot read the results "),
            ("no results", None, registered, "", "FAIL cannot read the results "),
            ("no listing", whole, None, "", "FAIL cannot read the listing of the tests "),
            ("no declarations", whole, registered, None, "FAIL cannot read the tests declared not to run "),
            ("a declaration without its reason", whole, registered, "udp_tests\n",
             "FAIL cannot read the tests declared not to run "),
        ]
        for what, results_text, listing_text, declared_text, start in cases:
            with self.subTest(what):
                code, lines = check(results_text, listing_text, declared_text)
                self.assertEqual(code, 2, lines)
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith(start), lines)


if __name__ == "__main__":
    unittest.main()
