#!/usr/bin/python3
"""Checks a package's copyright file against the project's LICENSE: the
file parses in Debian's machine-readable format, and its paragraph for all
files names LICENSE's copyright holder and carries LICENSE's text.

usage: check-copyright.py COPYRIGHT LICENSE  (Debian's python3-debian)"""
import re
import sys

from debian import copyright


def main(copyright_path, licence_path):
    try:
        with open(copyright_path, encoding="utf-8") as f:
            parsed = copyright.Copyright(f, strict=True)
    except copyright.Error as error:
        return f"not in the machine-readable format: {error}"
    with open(licence_path, encoding="utf-8") as f:
        licence = f.read()
    match = re.search(r"^Copyright \(c\) ([^\n]+)\n\n(.+?)\n*\Z", licence, re.M | re.S)
    if match is None:
        return "LICENSE has no line 'Copyright (c) YEAR HOLDER' followed by the licence"
    holder, text = match.groups()
    everything = parsed.find_files_paragraph("some/file")
    if everything is None or everything.files != ("*",):
        return "no paragraph 'Files: *'"
    if everything.copyright != holder:
        return f"the copyright is {everything.copyright!r}, LICENSE says {holder!r}"
    if everything.license.text != text:
        return f"the licence text of {everything.license.synopsis!r} is not LICENSE's"
    print(f"copyright: {everything.copyright}, licence {everything.license.synopsis}, in the machine-readable format")
    return None


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    error = main(sys.argv[1], sys.argv[2])
    if error:
        sys.exit(f"{sys.argv[1]}: {error}")
