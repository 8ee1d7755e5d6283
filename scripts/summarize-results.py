#!/usr/bin/env python3
"""Adds up the JUnit-style XML results every suite writes and prints one line
"N passed, N failed" (", N skipped" when any were skipped). Exits non-zero when
anything failed or nothing ran.

  summarize-results.py RESULTS_FOLDER [CTEST_JUNIT] [RESULTS_FOLDER CTEST_JUNIT]...

RESULTS_FOLDER holds one file per suite; a ctest test writes NAME.xml for its test
NAME. CTEST_JUNIT is ctest's own record of its tests (ctest --output-junit). With it,
a ctest test that writes no results (the source checks) counts as one test, and one
that failed although its results show no failure (a crash, a time-out, a sanitizer
report at exit) counts as one failure more. Further pairs add further builds (the
Windows build's suites, whose names are the Linux ones')."""
import pathlib
import sys
import xml.etree.ElementTree as ET


def count(path):
    passed = failed = skipped = 0
    root = ET.parse(path).getroot()
    for case in root.iter("testcase"):
        if case.find("failure") is not None or case.find("error") is not None:
            failed += 1
        elif case.find("skipped") is not None or case.get("status") == "notrun":
            skipped += 1
        else:
            passed += 1
    return passed, failed, skipped


def ctest_outcomes(path):
    """Each ctest test's name and outcome: passed, failed or skipped."""
    for case in ET.parse(path).getroot().iter("testcase"):
        if case.find("failure") is not None or case.get("status") == "fail":
            outcome = "failed"
        elif case.get("status") in ("notrun", "disabled") or case.find("skipped") is not None:
            outcome = "skipped"
        else:
            outcome = "passed"
        yield case.get("name"), outcome


def tally(folder, ctest_record, totals):
    suites = {}
    for path in sorted(folder.glob("*.xml")):
        try:
            passed, failed, skipped = count(path)
        except ET.ParseError as error:
            print(f"{path.name}: unreadable results ({error})")
            passed, failed, skipped = 0, 1, 0
        suites[path.stem] = failed
        totals["passed"] += passed
        totals["failed"] += failed
        totals["skipped"] += skipped

    if ctest_record is not None:
        try:
            outcomes = list(ctest_outcomes(ctest_record))
        except (OSError, ET.ParseError) as error:
            print(f"{ctest_record.name}: unreadable ctest record ({error})")
            outcomes = []
            totals["failed"] += 1
        for name, outcome in outcomes:
            if name not in suites:
                totals[outcome] += 1
                if outcome == "failed":
                    print(f"{name}: failed")
            elif outcome == "failed" and suites[name] == 0:
                totals["failed"] += 1
                print(f"{name}: failed, though its results show no failure (see the ctest output)")


def main():
    totals = {"passed": 0, "failed": 0, "skipped": 0}
    arguments = sys.argv[1:]
    for at in range(0, len(arguments), 2):
        record = pathlib.Path(arguments[at + 1]) if at + 1 < len(arguments) else None
        tally(pathlib.Path(arguments[at]), record, totals)

    line = f"{totals['passed']} passed, {totals['failed']} failed"
    if totals["skipped"]:
        line += f", {totals['skipped']} skipped"
    print(line)
    return 0 if totals["failed"] == 0 and totals["passed"] > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
