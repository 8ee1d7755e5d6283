#!/usr/bin/env python3
"""Adds up the JUnit-style XML results every suite writes and prints one line
"N passed, N failed". Exits non-zero when anything failed or nothing ran."""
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


def main():
    folder = pathlib.Path(sys.argv[1])
    totals = [0, 0, 0]
    for path in sorted(folder.glob("*.xml")):
        try:
            result = count(path)
        except ET.ParseError as error:
            print(f"{path.name}: unreadable results ({error})")
            totals[1] += 1
            continue
        for i, value in enumerate(result):
            totals[i] += value
    passed, failed, skipped = totals
    line = f"{passed} passed, {failed} failed"
    if skipped:
        line += f", {skipped} skipped"
    print(line)
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
