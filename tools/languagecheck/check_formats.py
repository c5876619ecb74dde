#!/usr/bin/env python3
"""Checks a languages document: every translation of a text keeps the printf conversions
of its English key (the Var's Tag), the same ones in the same order, and has no stray
percent sign. The programs fill translated formats with the key's arguments, so a changed
conversion would read the wrong argument. Prints each fault; exits 1 when there is one."""
import re
import sys
import xml.etree.ElementTree as ElementTree

# flags, width, precision, length and the conversion letter, or "%%".
CONVERSION = re.compile(r"%(?:%|[-+ #0]*(?:\d+|\*)?(?:\.(?:\d+|\*)?)?(?:hh|h|ll|l|L|z|j|t|I64|I32|I)?"
                        r"[diouxXeEfFgGaAcspn])")


def conversions(text):
    """The conversions of a text, or None when it has a percent sign that starts none."""
    found = []
    position = 0
    while True:
        start = text.find("%", position)
        if start < 0:
            return found
        match = CONVERSION.match(text, start)
        if not match:
            return None
        found.append(match.group(0))
        position = match.end()


def check(path):
    faults = []
    root = ElementTree.parse(path).getroot()
    for block in root.iter("TextBlock"):
        for var in block.iter("Var"):
            key = var.get("Tag", "")
            expected = conversions(key)
            if expected is None:
                faults.append("%s: key %r has a stray percent sign" % (block.get("Tag"), key))
                continue
            for string in var.iter("String"):
                text = string.get("Text", "")
                found = conversions(text)
                if found != expected:
                    faults.append("%s: %r in %s is %r: conversions %s, the key has %s"
                                  % (block.get("Tag"), key, string.get("Lang"), text, found, expected))
    return faults


def main():
    if len(sys.argv) != 2:
        print("usage: check_formats.py Languages.xml", file=sys.stderr)
        return 2
    faults = check(sys.argv[1])
    for fault in faults:
        print(fault)
    print("%d faults" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
