#!/usr/bin/python3
"""Prints a Windows program's version resource as one JSON object: the string table's
values by name, and "FixedFileVersion" from the fixed part (a.b.c.d). Also a module:
load() reads a program's resources, version_resource() answers the same object."""
import json
import sys

import pefile


def load(path):
    image = pefile.PE(path, fast_load=True)
    image.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    return image


def version_resource(image):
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
    return values


if __name__ == "__main__":
    print(json.dumps(version_resource(load(sys.argv[1])), sort_keys=True))
