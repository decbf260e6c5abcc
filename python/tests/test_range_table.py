"""The ranges the library holds numbers to are those its headers document:
the table of the documented ranges (tests/documented_ranges.txt, the tests'
own expectations) and the library's list (src/checks/command_ranges.h) hold
the same holders with the same ends and codes. The readers of both read
every row or fail: a holder either could not read would leave its range
untried without a word, and a range check removed from the library would
then pass the refusal table."""

import re

import pytest

import cpp_sources
from cpp_sources import RANGES, Choices, ranges
from documented_ranges import documented_ranges


def written(held):
    """A range as the two lists can agree on it."""
    if isinstance(held, Choices):
        return ("one of", tuple(held.values), held.code)
    return (
        "(" if held.lowest_excluded else "[",
        held.lowest,
        held.highest,
        held.code,
        "not given below" if held.above_only else "",
    )


def test_the_library_holds_each_documented_range_and_no_other():
    documented = {holder: written(held) for holder, held in documented_ranges().items()}
    held = {holder: written(held) for holder, held in ranges().items()}
    assert sorted(set(held) - set(documented)) == [], "held by the library, documented nowhere"
    assert sorted(set(documented) - set(held)) == [], "documented, held by no range of the library"
    assert {holder: held[holder] for holder in documented if held[holder] != documented[holder]} == {}


# Rows the table's reader must refuse rather than drop or misread.
BAD_ROWS = {
    "a cell missing": "LaserTrackParams.filter1 | [0, 10] | 258 | welding.h",
    "a holder without its record": "filter1 | [0, 10] | 258 | | welding.h",
    "no code": "LaserTrackParams.filter1 | [0, 10] | | | welding.h",
    "an interval without brackets": "LaserTrackParams.filter1 | 0..10 | 258 | | welding.h",
    "an upper end left out": "LaserTrackParams.filter1 | [0, 10) | 258 | | welding.h",
    "inf included": "LaserTrackParams.filter1 | [0, inf] | 258 | | welding.h",
    "an end not a number": "LaserTrackParams.filter1 | [zero, 10] | 258 | | welding.h",
    "another word below": "LaserTrackParams.filter1 | [0, 10] | 258 | unset | welding.h",
    "no words of the headers": "LaserTrackParams.filter1 | [0, 10] | 258 | |",
    "a holder twice": "LaserTrackParams.filter1 | [0, 10] | 258 | | welding.h\n"
    "LaserTrackParams.filter1 | [0, 1] | 258 | | welding.h",
}


@pytest.mark.parametrize("row", BAD_ROWS)
def test_a_row_written_another_way_fails_the_table_reader(row, tmp_path):
    table = tmp_path / "documented_ranges.txt"
    table.write_text("# a table\n" + BAD_ROWS[row] + "\n")
    with pytest.raises(ValueError):
        documented_ranges(table)


def test_the_table_reader_reads_each_notation(tmp_path):
    table = tmp_path / "documented_ranges.txt"
    table.write_text(
        "# a table\n\n"
        "R.excluded | (0, inf) | 258 | | h\n"
        "R.pi | [-1, pi] | 259 | not given | h\n"
        "c.choices | {3, 4, 16} | 258 | | h\n"
        "c.num for data_type int16 | [0, 3] | 258 | | h\n"
    )
    found = {holder: written(held) for holder, held in documented_ranges(table).items()}
    assert found == {
        "R.excluded": ("(", 0.0, None, 258, ""),
        "R.pi": ("[", -1.0, 3.141592653589793, 259, "not given below"),
        "c.choices": ("one of", (3, 4, 16), 258),
        "c.num for data_type int16": ("[", 0.0, 3.0, 258, ""),
    }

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
