"""The ranges the public headers document for the numbers the library
refuses itself, as tests/documented_ranges.txt writes them from the headers'
words: the expectations of the tests that try those ranges, held apart from
the code under test (src/checks/command_ranges.h, which cpp_sources reads
only to compare it with this table). The C++ tests read the same file."""

import math
import pathlib
import re

from cpp_sources import ROOT, Choices, Range

TABLE = ROOT / "tests" / "documented_ranges.txt"

HOLDER = re.compile(r"[A-Za-z_]\w*\.[A-Za-z_]\w*(?: for [A-Za-z_]\w* \w+)?")
INTERVAL = re.compile(r"([\[(])\s*([^,\s]+)\s*,\s*([^,\s]+)\s*([\])])")
SET = re.compile(r"\{\s*(-?\d+(?:\s*,\s*-?\d+)*)\s*\}")
BELOW = {"": False, "not given": True}


def number(text):
    if text == "pi":
        return math.pi
    value = float(text)
    if not math.isfinite(value):
        raise ValueError("write an end without an upper bound as inf, not %r" % text)
    return value


def parse_range(text, code, below):
    """The Range or Choices a row's range cell writes; raises ValueError
    naming what it cannot read."""
    chosen = SET.fullmatch(text)
    if chosen:
        if below:
            raise ValueError("a set of values has nothing below it")
        return Choices([int(value) for value in chosen.group(1).split(",")], code)
    interval = INTERVAL.fullmatch(text)
    if interval is None:
        raise ValueError("neither [a, b], (a, b) nor {a, b, ...}: %r" % text)
    opening, lowest, highest, closing = interval.groups()
    # Every range the library holds either includes its upper end or has none.
    if (highest == "inf") != (closing == ")"):
        raise ValueError("%r: only inf ends a range with ')', and inf only with ')'" % text)
    return Range(number(lowest), None if highest == "inf" else number(highest), code, below, opening == "(")


def documented_ranges(table=None):
    """{"Record.field" or "call.parameter": Range or Choices} of every row of
    the table; raises ValueError naming the row it cannot read, so that no
    row is left untried without a word."""
    table = TABLE if table is None else pathlib.Path(table)
    found = {}
    for row, line in enumerate(table.read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        cells = [cell.strip() for cell in line.split("|")]
        try:
            if len(cells) != 5:
                raise ValueError("%d cells, not 5" % len(cells))
            holder, written, code, below, documented = cells
            if not HOLDER.fullmatch(holder):
                raise ValueError("the holder %r is not Record.field or call.parameter" % holder)
            if holder in found:
                raise ValueError("%r has two rows" % holder)
            if below not in BELOW:
                raise ValueError("below the range: %r, not empty or \"not given\"" % below)
            if not documented:
                raise ValueError("no words of the headers say so")
            found[holder] = parse_range(written, int(code), BELOW[below])
        except ValueError as error:
            raise ValueError("%s:%d: %s" % (table, row, error)) from None
    return found
