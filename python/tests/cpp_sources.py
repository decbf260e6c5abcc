"""What the C++ side states about the values a call takes, read where it is
written: the public headers' enums and method parameters (a parameter the
module types as a plain int may be an enum there), and the ranges the
library holds numbers to, each with the fields and parameters held to it
(src/checks/command_ranges.h). Tests that must cover every enum build their
rows from here, so that one added later joins them; the library's ranges
are only compared with the documented ones (documented_ranges.py), which
the tests try."""

import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parents[2]
HEADERS = sorted((ROOT / "include" / "tanduSDK").glob("*.h"))
RANGES = ROOT / "src" / "checks" / "command_ranges.h"


def without_comments(text):
    return re.sub(r"//[^\n]*|/\*.*?\*/", "", text, flags=re.S)


def closing(text, start, opening, close):
    """The index just past the bracket that closes the one at `start`."""
    depth = 0
    for index in range(start, len(text)):
        if text[index] == opening:
            depth += 1
        elif text[index] == close:
            depth -= 1
            if depth == 0:
                return index + 1
    return len(text)


SCOPE = re.compile(r"\b(?:struct|class)\s+(?:TANDU_API\s+)?(\w+)[^;{()]*\{")
ENUM = re.compile(r"\benum\s+(?:class\s+)?(\w+)\s*(?::\s*\w+\s*)?\{([^}]*)\}")


def enums():
    """{qualified name ("DragParameter::Space"): member values} of every enum
    the headers declare, by the classes and structs around it."""
    found = {}
    for header in HEADERS:
        text = without_comments(header.read_text())
        scopes = [(m.group(1), m.end() - 1, closing(text, m.end() - 1, "{", "}")) for m in SCOPE.finditer(text)]
        for match in ENUM.finditer(text):
            around = [name for name, start, end in scopes if start < match.start() < end]
            values, value = [], -1
            for member in (part.strip() for part in match.group(2).split(",")):
                if not member:
                    continue
                _, _, given = member.partition("=")
                value = int(given.strip(), 0) if given.strip() else value + 1
                values.append(value)
            found["::".join(around + [match.group(1)])] = values
    return found


CALL = re.compile(r"\b(\w+)\s*\(")


def split_parameters(text):
    parts, depth, start = [], 0, 0
    for index, char in enumerate(text):
        if char in "(<[{":
            depth += 1
        elif char in ")>]}":
            depth -= 1
        elif char == "," and depth == 0:
            parts.append(text[start:index])
            start = index + 1
    parts.append(text[start:])
    return [part.strip() for part in parts if part.strip()]


def parameter_types():
    """{(method, parameter): set of C++ type texts} of every method the
    headers declare, over all its overloads."""
    found = {}
    for header in HEADERS:
        text = without_comments(header.read_text())
        for match in CALL.finditer(text):
            end = closing(text, match.end() - 1, "(", ")")
            for parameter in split_parameters(text[match.end() : end - 1]):
                declared = parameter.partition("=")[0].strip()
                name = re.search(r"(\w+)\s*$", declared)
                if name is None or name.start() == 0:
                    continue
                kind = re.sub(r"\bconst\b|[&*]", "", declared[: name.start()]).strip()
                found.setdefault((match.group(1), name.group(1)), set()).add(kind)
    return found


def enum_parameters():
    """{(method, parameter): member values} of every parameter a header
    types as one of its enums."""
    known = enums()
    found = {}
    for key, kinds in parameter_types().items():
        for kind in kinds:
            if kind in known:
                found[key] = known[kind]
    return found


# A range and its "Held by:" comment, written in one notation only: line
# comments ("//"), the holders plain names ("Record.field", "call.parameter",
# or "call.parameter for other value") separated by ", ", which may go on
# over further comment lines, then the code of a finite value outside it
# and ", above only" where below it lies "not given"; on the next line the
# constant: a Range {lowest, highest[, Lowest::...]} or Choices<count>
# {value, ...}. Anything else that mentions a holder, or a range with no
# holder, fails the reader: a holder it could not read would leave its
# range untried without a word.
HELD = re.compile(
    r"^[ \t]*// Held by: ((?:[^\n(]|\n[ \t]*// )*?)(?: |\n[ \t]*// )\((\d+)(, above only)?\)\n"
    r"[ \t]*inline constexpr (Range|Choices<\d+>) \w+\{([^{}]*)\};",
    flags=re.M,
)
CONSTANT = re.compile(r"\binline constexpr (?:Range|Choices<\d+>) \w+\{")
HOLDER = re.compile(r"[A-Za-z_]\w*\.[A-Za-z_]\w*(?: for [A-Za-z_]\w* \w+)?")
RANGE = re.compile(r"\s*([^,]+?),\s*([^,]+?)\s*(?:,\s*Lowest::(included|excluded)\s*)?")


# The upper end of a range that has none.
NO_UPPER_END = "kNoUpperEnd"


class Range:
    """A range's ends (None: it has no upper end), whether its lower end
    lies outside it, and the code of a value outside it; `above_only`:
    below it lies a value meaning "not given"."""

    def __init__(self, lowest, highest, code, above_only, lowest_excluded=False):
        self.lowest, self.highest, self.code, self.above_only = lowest, highest, code, above_only
        self.lowest_excluded = lowest_excluded

    def __contains__(self, value):
        above = value > self.lowest if self.lowest_excluded else value >= self.lowest
        return above and (self.highest is None or value <= self.highest)

    def __repr__(self):
        return "%s%r, %r] (%d)" % ("(" if self.lowest_excluded else "[", self.lowest, self.highest, self.code)


class Choices:
    """The values a number must be one of, and the code of another."""

    def __init__(self, values, code):
        self.values, self.code = values, code

    def __contains__(self, value):
        return value in self.values

    def __repr__(self):
        return "one of %r (%d)" % (self.values, self.code)


def ranges():
    """{"Record.field" or "call.parameter": Range or Choices} of every range
    the library holds a number to (src/checks/command_ranges.h); raises ValueError
    naming what it cannot read."""
    text = RANGES.read_text()
    matches = list(HELD.finditer(text))
    # The file's own words on the notation quote it.
    mentions = len(re.findall(r"(?<!\")held\s+by", text, flags=re.I))
    if len(matches) != mentions or len(matches) != len(CONSTANT.findall(text)):
        unread = [line.strip() for line in text.splitlines() if re.search(r"(?<!\")held\s+by", line, flags=re.I)]
        raise ValueError(
            "%s: %d ranges, %d \"Held by\" mentions, %d read as written (not read: %r)"
            % (RANGES, len(CONSTANT.findall(text)), mentions, len(matches),
               [line for line in unread if not any(line in match.group(0) for match in matches)])
        )
    found = {}
    for match in matches:
        holders = re.sub(r"\n[ \t]*// ", " ", match.group(1)).split(", ")
        for holder in holders:
            if not HOLDER.fullmatch(holder):
                raise ValueError("%s: the holder %r is not written as Record.field or call.parameter" % (RANGES, holder))
            if holder in found:
                raise ValueError("%s: %r holds two ranges" % (RANGES, holder))
        code = int(match.group(2))
        if match.group(4).startswith("Choices"):
            values = [int(value, 0) for value in match.group(5).split(",")]
            found.update((holder, Choices(values, code)) for holder in holders)
            continue
        parts = RANGE.fullmatch(match.group(5))
        if parts is None:
            raise ValueError("%s: the range %r cannot be read" % (RANGES, match.group(5)))
        highest = None if parts.group(2) == NO_UPPER_END else float(parts.group(2))
        held = Range(float(parts.group(1)), highest, code, bool(match.group(3)), parts.group(3) == "excluded")
        found.update((holder, held) for holder in holders)
    return found
