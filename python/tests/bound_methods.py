"""The module's bound methods as data: every overload of every public method
of a class, read from the signatures pybind11 writes into the docstrings,
with arguments made from the parameter types. Tests that must cover every
method of a class build their tables from here, so that a method added
later joins them without anyone listing it."""

import datetime
import re

import tanduSDK_python as t

SIGNATURE = re.compile(r"^(?:\d+\. )?(\w+)\((.*)\) -> (.*)$")


def split_top_level(text, separator=", "):
    """`text` split at `separator` outside brackets."""
    parts, depth, start, index = [], 0, 0, 0
    while index < len(text):
        char = text[index]
        if char in "[(":
            depth += 1
        elif char in "])":
            depth -= 1
        elif depth == 0 and text.startswith(separator, index):
            parts.append(text[start:index])
            index += len(separator)
            start = index
            continue
        index += 1
    parts.append(text[start:])
    return [part for part in parts if part]


def overloads(function):
    """The parameters of each overload of a bound function, without `self`:
    lists of (name, type text, has a default)."""
    found = []
    for line in (function.__doc__ or "").splitlines():
        match = SIGNATURE.match(line.strip())
        if not match or match.group(1) != function.__name__:
            continue
        parameters = []
        for parameter in split_top_level(match.group(2))[1:]:
            if parameter in ("*args", "**kwargs"):
                continue
            name, _, rest = parameter.partition(": ")
            kind, default, _ = rest.partition(" = ")
            parameters.append((name, kind, bool(default)))
        found.append(parameters)
    return found


def resolve(path):
    obj = t
    for part in path.split(".")[1:]:
        obj = getattr(obj, part)
    return obj


def construct(cls, depth):
    """An instance of a module class: its first member for an enum, else the
    first constructor whose arguments can be made."""
    members = getattr(cls, "__members__", None)
    if members:
        return next(iter(members.values()))
    try:
        return cls()
    except TypeError:
        pass
    if depth > 3:
        raise TypeError("no arguments for %s" % cls.__name__)
    for parameters in overloads(cls.__init__):
        try:
            return cls(*(value_of(kind, depth + 1) for _, kind, has_default in parameters if not has_default))
        except (TypeError, ValueError):
            continue
    raise TypeError("no arguments for %s" % cls.__name__)


SIMPLE = {
    "int": lambda: 0,
    "float": lambda: 0.0,
    "bool": lambda: False,
    "str": lambda: "",
    "bytes": lambda: b"",
    "dict": dict,
    "object": lambda: None,
    "datetime.timedelta": lambda: datetime.timedelta(milliseconds=1),
    "list": list,
}


def fixed_size(kind):
    """(element type, count) of pybind11's `element[count]`, else None."""
    match = re.fullmatch(r"(.*)\[(\d+)\]", kind)
    if match and match.group(1).count("[") == match.group(1).count("]"):
        return match.group(1), int(match.group(2))
    return None


def value_of(kind, depth=0):
    """A value of the pybind11 type text `kind`."""
    kind = kind.strip()
    if kind in SIMPLE:
        return SIMPLE[kind]()
    fixed = fixed_size(kind)
    if fixed:
        return [value_of(fixed[0], depth) for _ in range(fixed[1])]
    generic = re.fullmatch(r"(\w+)\[(.*)\]", kind)
    if generic:
        outer, inner = generic.group(1), generic.group(2)
        if outer == "List":
            # List[float[3]]: three floats; List[List[float[2]][6]]: six pairs.
            fixed = fixed_size(inner)
            if fixed:
                return [value_of(fixed[0], depth) for _ in range(fixed[1])]
            return [value_of(inner, depth)]
        if outer == "Set":
            return set()
        if outer == "Dict":
            return {}
        if outer == "Callable":
            return lambda *args: None
        if outer in ("Optional", "Union"):
            return value_of(split_top_level(inner)[0], depth)
        if outer == "Annotated":
            return value_of(split_top_level(inner)[0], depth)
    if kind.startswith("tanduSDK_python."):
        return construct(resolve(kind), depth)
    raise TypeError("no value for the type %r" % kind)


def returned_class(function):
    """The module class the first overload of `function` returns, or None."""
    for line in (function.__doc__ or "").splitlines():
        match = SIGNATURE.match(line.strip())
        if match and match.group(1) == function.__name__:
            kind = match.group(3).strip()
            return resolve(kind) if kind.startswith("tanduSDK_python.") else None
    return None


def handed_out(obj):
    """The names of the methods of `obj` that take nothing and hand out an
    object of a module class with methods of its own that take `ec`: the
    force control, welding and model objects of a robot."""
    names = []
    for name in sorted(dir(type(obj))):
        function = getattr(type(obj), name)
        if name.startswith("_") or not callable(function) or isinstance(function, type):
            continue
        if overloads(function) != [[]]:
            continue
        cls = returned_class(function)
        if cls is None or getattr(cls, "__members__", None):
            continue
        if any("ec: dict" in (getattr(cls, member).__doc__ or "") for member in dir(cls) if not member.startswith("_")):
            names.append(name)
    return names


def method_calls(obj, skip=(), make=None):
    """(name, overload number, callable) for every overload of every public
    method of `obj`; each callable takes the `ec` dict and calls the method
    with arguments made from the overload's types, on `obj`, or, when `make`
    is given, on an object of its own that `make()` returns now. Raises
    TypeError naming a type no value can be made for: the maker above needs
    it."""
    calls = []
    for name in sorted(dir(type(obj))):
        if name.startswith("_") or name in skip:
            continue
        function = getattr(type(obj), name)
        if not callable(function) or isinstance(function, type):
            continue
        for number, parameters in enumerate(overloads(function)):
            # A C++ type name: no Python value converts to it, so Python
            # cannot call this overload at all.
            if any("::" in kind for _, kind, _ in parameters):
                continue
            made = []
            for parameter, kind, has_default in parameters:
                if has_default:
                    continue
                made.append((parameter, None if parameter == "ec" else value_of(kind)))

            def call(ec, method=getattr(obj if make is None else make(), name), made=made):
                return method(*(ec if value is None and parameter == "ec" else value for parameter, value in made))

            calls.append((name, number, call))
    return calls
