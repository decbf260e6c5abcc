"""The reader of the ranges the library holds numbers to (cpp_sources.ranges,
over src/checks/command_ranges.h) reads every range and every holder, or fails: a
holder it could not read would leave its range untried without a word, and
a range check removed from the library would then pass the refusal table."""

import re

import pytest

import cpp_sources
from cpp_sources import RANGES, ranges

TEXT = RANGES.read_text()

# The first range with a single holder, as written.
FIRST = re.search(r"^// Held by: (\w+)\.(\w+) \((\d+)\)\n(inline constexpr Range \w+\{[^}]*\};)\n", TEXT, flags=re.M)


def rewritten(holder_line):
    """The sources with the first range's "Held by:" line written as
    `holder_line` makes it of the record and the field."""
    record, field, code, constant = FIRST.groups()
    return TEXT.replace(FIRST.group(0), holder_line(record, field, code) + "\n" + constant + "\n", 1)


# Notations of a holder, or of the comment naming it, that the reader must
# not silently drop.
OTHER_NOTATIONS = {
    "in backticks": lambda record, field, code: "// Held by: `%s.%s` (%s)" % (record, field, code),
    "class-qualified": lambda record, field, code: "// Held by: qorvex::%s.%s (%s)" % (record, field, code),
    "with a scope operator": lambda record, field, code: "// Held by: %s::%s (%s)" % (record, field, code),
    "in a block comment": lambda record, field, code: "/* Held by: %s.%s (%s) */" % (record, field, code),
    "in a documentation comment": lambda record, field, code: "/// Held by: %s.%s (%s)" % (record, field, code),
    "without its code": lambda record, field, code: "// Held by: %s.%s" % (record, field),
    "with a trailing comma": lambda record, field, code: "// Held by: %s.%s, (%s)" % (record, field, code),
    "left out": lambda record, field, code: "// Held by nothing here.",
    "not said": lambda record, field, code: "// A range.",
}


def test_the_sources_read_as_written():
    held = ranges()
    assert FIRST is not None
    assert "%s.%s" % FIRST.groups()[:2] in held
    # Every range constant of the file holds at least one holder.
    constants = re.findall(r"^inline constexpr (?:Range|Choices<\d+>) ", TEXT, flags=re.M)
    assert len({id(held_range) for held_range in held.values()}) == len(constants)


@pytest.mark.parametrize("notation", OTHER_NOTATIONS)
def test_a_holder_written_another_way_fails_the_reader(notation, tmp_path, monkeypatch):
    sources = tmp_path / "command_ranges.h"
    sources.write_text(rewritten(OTHER_NOTATIONS[notation]))
    monkeypatch.setattr(cpp_sources, "RANGES", sources)
    with pytest.raises(ValueError):
        ranges()
