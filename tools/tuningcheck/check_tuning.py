#!/usr/bin/env python3
"""Checks a tuning-defaults text line by line the way the program's loader reads it.

    check_tuning.py [--expect NAMES] [--dump] FILE

The text is split at every LF (a CR stays at the end of its line, the piece after a
final LF is a line too) and each line must be a variable line, an open line
("%Name.Path" or "%Name.Path[]"), a cursor line ("(Name.Path)"), a comment line
(first non-blank character "\\", "/" or ";") or empty. The program's loader stops at
the first line it rejects, so every later variable would silently keep its code
default; that line is reported as an error, as are the things the loader only logs
(trailing text, a scalar with several values, an unknown kind word, a repeated name)
and non-ASCII bytes. Notes (not errors) point at values the editor would clamp and
steps that are not powers of ten.

--expect NAMES  a file with one dotted variable name a line: every name must be in
                the text and the text must hold no other variable.
--dump          print every variable as the loader stores it.

Exit status: 0 clean, 1 errors found, 2 the files could not be read.
"""

import argparse
import math
import struct
import sys

SPACE = b" \t\n\v\f\r"  # C isspace in the C locale


def to_f32(x):
    """Rounds a double to the nearest 32-bit float, as the loader stores numbers."""
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def is_letter(c):
    return (0x41 <= c <= 0x5A) or (0x61 <= c <= 0x7A)


def is_digit(c):
    return 0x30 <= c <= 0x39


def is_name_char(c):
    return is_letter(c) or is_digit(c) or c == 0x5F


class Description:
    """What one variable line describes, with the loader's defaults."""

    def __init__(self):
        self.disabled = False
        self.vector = False
        self.values = []
        self.step = None          # the number as written
        self.step_exponent = 0
        self.min = None
        self.max = None
        self.kind = 0             # 0 float, 1 int, 2 bool
        self.kind_word = None
        self.precision = -5
        self.labels = []          # (label, value)


class LineParser:
    """Recognises one line; mirrors the line forms and their order."""

    KINDS = {b"float": 0, b"int": 1, b"bool": 2}

    def __init__(self, text):
        self.text = text
        self.pos = 0
        self.messages = []        # (severity, text)

    # -- lexical helpers -------------------------------------------------

    def skip_space(self):
        while self.pos < len(self.text) and self.text[self.pos] in SPACE:
            self.pos += 1

    def peek(self):
        return self.text[self.pos] if self.pos < len(self.text) else None

    def literal(self, word):
        self.skip_space()
        if self.text.startswith(word, self.pos):
            self.pos += len(word)
            return True
        return False

    def name_part(self):
        self.skip_space()
        start = self.pos
        while self.pos < len(self.text) and is_name_char(self.text[self.pos]):
            self.pos += 1
        return self.text[start:self.pos] if self.pos > start else None

    def dotted_name(self):
        first = self.name_part()
        if first is None:
            return None
        parts = [first]
        while True:
            mark = self.pos
            if not self.literal(b"."):
                break
            part = self.name_part()
            if part is None:
                self.pos = mark
                break
            parts.append(part)
        return [p.decode("ascii") for p in parts]

    def identifier(self):
        self.skip_space()
        start = self.pos
        c = self.peek()
        if c is None or not (is_letter(c) or c == 0x5F):
            return None
        while self.pos < len(self.text) and is_name_char(self.text[self.pos]):
            self.pos += 1
        return self.text[start:self.pos]

    def number(self):
        """Optional sign, digits with optional point and fraction, optional exponent."""
        self.skip_space()
        t, i = self.text, self.pos
        if i < len(t) and t[i] in b"+-":
            i += 1
        digits = 0
        while i < len(t) and is_digit(t[i]):
            i, digits = i + 1, digits + 1
        if i < len(t) and t[i] == 0x2E:
            i += 1
            while i < len(t) and is_digit(t[i]):
                i, digits = i + 1, digits + 1
        if digits == 0:
            return None
        if i < len(t) and t[i] in b"eE":
            j = i + 1
            if j < len(t) and t[j] in b"+-":
                j += 1
            if j < len(t) and is_digit(t[j]):
                while j < len(t) and is_digit(t[j]):
                    j += 1
                i = j
        try:
            value = float(t[self.pos:i].decode("ascii"))
        except ValueError:
            return None
        self.pos = i
        return value

    def integer(self):
        self.skip_space()
        t, i = self.text, self.pos
        if i < len(t) and t[i] in b"+-":
            i += 1
        start_digits = i
        while i < len(t) and is_digit(t[i]):
            i += 1
        if i == start_digits:
            return None
        value = int(t[self.pos:i])
        self.pos = i
        return value

    def column(self):
        col = 1
        for c in self.text[:self.pos]:
            col = (col - 1) // 4 * 4 + 5 if c == 0x09 else col + 1
        return col

    # -- line forms --------------------------------------------------------

    def leaf_line(self):
        d = Description()
        d.disabled = self.literal(b"#")
        names = self.dotted_name()
        if names is None:
            return None
        d.vector = self.literal(b"[]")
        first = self.number()
        if first is None:
            if not self.literal(b"inf"):
                return None
            first = 0.0
            self.messages.append(("error", 'the keyword "inf" loads as 0'))
        d.values.append(to_f32(first))
        while True:
            mark = self.pos
            if not self.literal(b";"):
                break
            value = self.number()
            if value is None:
                self.pos = mark
                break
            if not d.vector:
                self.messages.append(
                    ("error", "a scalar variable with several values keeps only the last"))
                d.values = []
            d.values.append(to_f32(value))
        self.optional_step(d)
        self.optional_range(d)
        self.optional_group(d)
        self.labels(d)
        end = self.pos
        self.skip_space()
        if self.pos < len(self.text):
            self.pos = end
            self.messages.append(
                ("error", "unrecognised text from column %d on is ignored" % self.column()))
        return names, d

    def optional_step(self, d):
        mark = self.pos
        step = self.number()
        if step is None:
            self.pos = mark
            return
        d.step = step
        step = to_f32(step)
        d.step_exponent = 0 if step < 1e-10 else int(to_f32(math.log10(step)))
        if step < 1e-10:
            self.messages.append(("note", "step %g means no step" % step))
        elif abs(10.0 ** d.step_exponent - step) > 1e-6 * step:
            self.messages.append(("note", "step %g is stored as 10^%d" % (step, d.step_exponent)))

    def optional_range(self, d):
        mark = self.pos
        if not self.literal(b"<"):
            return
        low = self.number()
        if not self.literal(b","):
            self.pos = mark
            return
        high = self.number()
        if not self.literal(b">"):
            self.pos = mark
            return
        d.min = None if low is None else to_f32(low)
        d.max = None if high is None else to_f32(high)

    def optional_group(self, d):
        mark = self.pos
        if not self.literal(b"("):
            return
        word = self.identifier()
        if word is not None:
            if not self.literal(b")"):
                self.pos = mark
                return
            d.kind_word = word.decode("ascii")
            d.kind = self.KINDS.get(word, 0)
            if word not in self.KINDS:
                self.messages.append(("error", "unknown kind word %r" % d.kind_word))
            return
        precision = self.integer()
        if precision is None or not self.literal(b")"):
            self.pos = mark
            return
        d.precision = precision

    def labels(self, d):
        while True:
            mark = self.pos
            if not self.literal(b"{"):
                return
            label = self.identifier()
            if label is None or not self.literal(b"="):
                self.pos = mark
                return
            value = self.number()
            if value is None or not self.literal(b"}"):
                self.pos = mark
                return
            d.labels.append((label.decode("ascii"), to_f32(value)))

    def open_line(self):
        if not self.literal(b"%"):
            return None
        names = self.dotted_name()
        if names is None:
            return None
        return names, self.literal(b"[]")

    def cursor_line(self):
        if not self.literal(b"("):
            return None
        names = self.dotted_name()
        if names is None or not self.literal(b")"):
            return None
        return names

    def comment_line(self):
        self.skip_space()
        return self.peek() is not None and self.text[self.pos] in b"\\/;"

    def parse(self):
        """Returns (form, payload); form is None when no line form matches."""
        if not self.text or self.text[0] in b"\r\n":
            return "empty", None
        for form, rule in (("leaf", self.leaf_line), ("open", self.open_line),
                           ("cursor", self.cursor_line)):
            self.pos = 0
            kept = list(self.messages)
            result = rule()
            if result is not None:
                return form, result
            self.messages = kept
        self.pos = 0
        if self.comment_line():
            return "comment", None
        return None, None


class Branch:
    def __init__(self):
        self.branches = {}   # name -> Branch, creation order
        self.leaves = {}     # name -> Description, creation order
        self.opened = False


class Checker:
    def __init__(self, path):
        self.path = path
        self.root = Branch()
        self.errors = 0
        self.first_rejected = None
        self.kept = None          # variables the loader holds when it stops
        self.open_lines = 0
        self.cursor = None
        self.cursor_line = 0

    def report(self, number, severity, text):
        if severity == "error":
            self.errors += 1
        where = self.path if number is None else "%s:%d" % (self.path, number)
        print("%s: %s: %s" % (where, severity, text))

    def find_leaf(self, names):
        branch = self.root
        for part in names[:-1]:
            branch = branch.branches.get(part)
            if branch is None:
                return None
        return branch.leaves.get(names[-1])

    def store_leaf(self, names, description):
        # The tree keeps int and bool leaves with whole-number step and precision.
        if description.kind == 1:
            description.step_exponent = max(0, description.step_exponent)
            description.precision = max(0, description.precision)
        elif description.kind == 2:
            description.step_exponent = description.precision = 0
        branch = self.root
        for part in names[:-1]:
            branch = branch.branches.setdefault(part, Branch())
        branch.leaves[names[-1]] = description

    def check_values(self, number, name, d):
        for value in d.values:
            if d.min is not None and value < d.min or d.max is not None and value > d.max:
                self.report(number, "note", "%s: %g lies outside its range; it loads as "
                            "written, the editor clamps it on the first change" % (name, value))
            if d.kind == 2 and value not in (0.0, 1.0):
                self.report(number, "note", "%s: bool value %g loads as written" % (name, value))

    def run(self, data):
        lines = data.split(b"\n")
        for number, line in enumerate(lines, 1):
            bad = [c for c in line if c > 0x7E or (c < 0x20 and c not in SPACE)]
            if bad:
                self.report(number, "error", "non-ASCII or control byte 0x%02X" % bad[0])
            parser = LineParser(line)
            form, payload = parser.parse()
            for severity, text in parser.messages:
                self.report(number, severity, text)
            if form is None:
                shown = line.decode("latin-1").rstrip("\r")
                if self.first_rejected is None:
                    self.first_rejected = number
                    self.kept = sum(1 for _ in self.variables())
                    self.report(number, "error", "no line form matches %r; loading stops "
                                "here and %d later lines are skipped"
                                % (shown, len(lines) - number))
                else:
                    self.report(number, "error", "no line form matches %r" % shown)
            elif form == "leaf":
                names, d = payload
                name = ".".join(names)
                if self.find_leaf(names) is not None:
                    self.report(number, "error", "%s is defined twice; this line replaces "
                                "the earlier one" % name)
                if d.disabled:
                    self.report(number, "note", "%s loads disabled" % name)
                self.check_values(number, name, d)
                self.store_leaf(names, d)
            elif form == "open":
                names, vector = payload
                self.open_lines += 1
                if not self.opens_something(names, vector):
                    self.report(number, "error", "%%%s%s opens nothing: no such %s exists "
                                "at this point" % (".".join(names), "[]" if vector else "",
                                                   "vector variable" if vector else "branch"))
            elif form == "cursor":
                self.cursor, self.cursor_line = payload, number
        if self.cursor is not None and self.find_leaf(self.cursor) is None \
                and self.find_branch(self.cursor) is None:
            self.report(self.cursor_line, "error", "the cursor names %s, which does not exist"
                        % ".".join(self.cursor))

    def opens_something(self, names, vector):
        if vector:
            leaf = self.find_leaf(names)
            return leaf is not None and leaf.vector
        return self.find_branch(names) is not None

    def find_branch(self, names):
        branch = self.root
        for part in names:
            branch = branch.branches.get(part)
            if branch is None:
                return None
        return branch

    def variables(self, branch=None, prefix=""):
        """All variables in the tree's own order: branches first, then leaves."""
        branch = branch or self.root
        for name, child in branch.branches.items():
            yield from self.variables(child, prefix + name + ".")
        for name, leaf in branch.leaves.items():
            yield prefix + name, leaf


def describe(name, d):
    kind = ("float", "int", "bool")[d.kind]
    text = "%s = %s (%s, step 10^%d" % (name, ", ".join("%g" % v for v in d.values),
                                         kind, d.step_exponent)
    if d.min is not None or d.max is not None:
        text += ", range <%s, %s>" % ("" if d.min is None else "%g" % d.min,
                                      "" if d.max is None else "%g" % d.max)
    if d.kind == 0 and d.precision != -5:
        text += ", precision 10^%d" % d.precision
    if d.labels:
        text += ", labels " + " ".join("%s=%g" % label for label in d.labels)
    return text + ")"


def main():
    arguments = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    arguments.add_argument("file")
    arguments.add_argument("--expect", help="file with the expected variable names")
    arguments.add_argument("--dump", action="store_true", help="print every variable")
    options = arguments.parse_args()
    try:
        with open(options.file, "rb") as stream:
            data = stream.read()
        expected = None
        if options.expect:
            with open(options.expect, encoding="ascii") as stream:
                expected = [line.strip() for line in stream if line.strip()]
    except OSError as error:
        print("error: %s" % error, file=sys.stderr)
        return 2

    checker = Checker(options.file)
    checker.run(data)
    variables = list(checker.variables())
    if options.dump:
        for name, d in variables:
            print(describe(name, d))
    if expected is not None:
        present = {name for name, _ in variables}
        wanted = set(expected)
        for name in sorted({n for n in expected if expected.count(n) > 1}):
            print("%s: note: %s is listed twice in %s" % (options.file, name, options.expect))
        for name in sorted(wanted - present):
            checker.report(None, "error", "expected variable %s is missing" % name)
        for name in sorted(present - wanted):
            checker.report(None, "error", "variable %s is not in %s" % (name, options.expect))

    cursor = ".".join(checker.cursor) if checker.cursor else "none"
    print("%s: %d variables in %d branches at the top, %d open lines, cursor %s, %d errors"
          % (options.file, len(variables), len(checker.root.branches), checker.open_lines,
             cursor, checker.errors))
    if checker.kept is not None:
        print("%s: the loader stops at line %d and keeps only %d variables"
              % (options.file, checker.first_rejected, checker.kept))
    return 1 if checker.errors else 0


if __name__ == "__main__":
    sys.exit(main())
