#!/usr/bin/python3
"""Prints a Windows program's version resource as one JSON object: the string table's
values by name, and "FixedFileVersion" from the fixed part (a.b.c.d)."""
import json
import sys

import pefile

image = pefile.PE(sys.argv[1], fast_load=True)
image.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
values = {}
for group in getattr(image, "FileInfo", []):
    for info in group:
        for table in getattr(info, "StringTable", []):
            for name, value in table.entries.items():
                values[name.decode()] = value.decode()
if getattr(image, "VS_FIXEDFILEINFO", None):
    fixed = image.VS_FIXEDFILEINFO[0]
    values["FixedFileVersion"] = "%d.%d.%d.%d" % (
        fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
        fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF)
print(json.dumps(values, sort_keys=True))
