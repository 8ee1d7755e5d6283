#!/usr/bin/env python3
"""Reads a Windows launcher's resources back with pefile, outside Wine, and checks them:
the version (fixed and string), the names, the icon's sizes and the manifest's settings.
Usage: windows_resources_check.py EXECUTABLE VERSION PRODUCT_NAME"""
import os
import sys

import pefile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from read_version_resource import load, version_resource  # noqa: E402

RT_GROUP_ICON = pefile.RESOURCE_TYPE["RT_GROUP_ICON"]
RT_MANIFEST = pefile.RESOURCE_TYPE["RT_MANIFEST"]


def resource_bytes(pe, kind):
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id != kind:
            continue
        data = entry.directory.entries[0].directory.entries[0].data.struct
        return pe.get_data(data.OffsetToData, data.Size)
    return b""


def icon_sizes(group):
    # GRPICONDIR: reserved, type, count; then 14-byte entries whose first byte is the
    # width, 0 standing for 256.
    count = int.from_bytes(group[4:6], "little")
    return sorted(group[6 + 14 * i] or 256 for i in range(count))


def main():
    path, version, product = sys.argv[1:4]
    pe = load(path)
    strings = version_resource(pe)
    manifest = resource_bytes(pe, RT_MANIFEST).decode()
    found = {
        "subsystem": pefile.SUBSYSTEM_TYPE[pe.OPTIONAL_HEADER.Subsystem],
        "fixed file version": strings.get("FixedFileVersion"),
        "FileVersion": strings.get("FileVersion"),
        "ProductVersion": strings.get("ProductVersion"),
        "FileDescription": strings.get("FileDescription"),
        "ProductName": strings.get("ProductName"),
        "icon sizes": icon_sizes(resource_bytes(pe, RT_GROUP_ICON)),
        "per-monitor v2": "PerMonitorV2" in manifest,
        "common controls 6": 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' in manifest,
        "Windows 10 and 11": "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}" in manifest,
        "runs as invoker": 'level="asInvoker"' in manifest,
    }
    expected = {
        "subsystem": "IMAGE_SUBSYSTEM_WINDOWS_GUI",
        "fixed file version": version + ".0",
        "FileVersion": version,
        "ProductVersion": version,
        "FileDescription": product,
        "ProductName": product,
        "icon sizes": [32, 128, 256],
        "per-monitor v2": True,
        "common controls 6": True,
        "Windows 10 and 11": True,
        "runs as invoker": True,
    }
    failed = False
    for key, value in found.items():
        mark = "ok" if value == expected[key] else "WRONG, expected %r" % (expected[key],)
        failed = failed or value != expected[key]
        print("%-20s %r  %s" % (key, value, mark))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
