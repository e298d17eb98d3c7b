#!/usr/bin/env python3
"""Writes src/diag/printable.inc, the table of printable code points that
%q quoting keeps as they are, from Python's Unicode database.

    python3 tools/gen-printable.py > src/diag/printable.inc

A code point is printable when its general category starts with L, M, N, P
or S, or it is U+0020. The table follows the Unicode version of the Python
that runs this; a Python with another version than the one the file names
writes a different table, so the script refuses it unless --any-version is
given.
"""
import sys
import unicodedata

VERSION = "14.0.0"


def printable(cp):
    return cp == 0x20 or unicodedata.category(chr(cp))[0] in "LMNPS"


def ranges():
    out, start = [], None
    for cp in range(0x110000):
        if printable(cp):
            if start is None:
                start = cp
        elif start is not None:
            out.append((start, cp - 1))
            start = None
    if start is not None:
        out.append((start, 0x10FFFF))
    return out


def main():
    if unicodedata.unidata_version != VERSION and "--any-version" not in sys.argv:
        sys.exit(f"this Python has Unicode {unicodedata.unidata_version}, "
                 f"the table {VERSION}; pass --any-version to write it anyway")
    version = unicodedata.unidata_version
    lines = [
        "// The printable code points (letters, marks, numbers, punctuation, symbols",
        f"// and U+0020) as sorted inclusive ranges, Unicode {version}.",
        "// Generated from Python's unicodedata: a code point is printable when its",
        "// general category starts with L, M, N, P or S, or it is U+0020.",
        "// Included by quote.cc only.",
        "constexpr std::pair<char32_t, char32_t> kPrintable[] = {",
    ]
    # Packed as clang-format packs them: as many as fit in 80 columns.
    line = "   "
    for lo, hi in ranges():
        item = f" {{0x{lo:X}, 0x{hi:X}}},"
        if len(line) + len(item) > 80:
            lines.append(line)
            line = "   "
        line += item
    lines.append(line)
    lines.append("};")
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
