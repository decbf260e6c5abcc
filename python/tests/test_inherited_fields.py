"""A welding move is the motion command it extends, plus its welding fields:
every field it inherits keeps its base command's rule. Given the same value,
the welding move and its base command are refused alike (the same code,
nothing sent) or sent alike (the members the base command sends, equal in
both requests). The table is every welding move of the module (a class of
the arcwelding submodule that extends a motion command) against every field
of its base command that a program may set, read from the module itself: a
welding move or a field added later joins it by itself."""

import math

import pytest

import tanduSDK_python as t
from waiting import wait_until

aw = t.arcwelding

# The members of a move's request that its base command's fields make.
MOVE_MEMBERS = ("point", "traj", "custom", "aux", "circle")

# Inherited fields a welding move never sends, as its header says: the
# pendulum move stops at every target (its "traj" carries zone 0 always) and
# offsets its target by its own `targetOffset`.
NEVER_SENT = {"WMoveLPendulumCommand": {"zone", "offset"}}

# The motion queue's watch of the controller's feedback goes out on its own
# thread, whenever it may.
UNRELATED = {"move.last_error_with_setting"}

NAN = math.nan


def motion_commands():
    return [cls for cls in vars(t).values() if isinstance(cls, type) and issubclass(cls, t.NrtCommand)]


def welding_moves():
    """(welding move, the motion command it extends) of each welding move."""
    bases = motion_commands()
    found = []
    for cls in vars(aw).values():
        if isinstance(cls, type) and issubclass(cls, t.NrtCommand):
            base = next(ancestor for ancestor in cls.__mro__[1:] if ancestor in bases)
            found.append((cls, base))
    return sorted(found, key=lambda pair: pair[0].__name__)


def settable(cls):
    """(name, type text) of each field of `cls` a program may set."""
    found = []
    for name in sorted(dir(cls)):
        attribute = getattr(cls, name, None)
        if name.startswith("_") or not isinstance(attribute, property) or attribute.fset is None:
            continue
        kind = (attribute.fget.__doc__ or "").strip().splitlines()[0].rpartition("-> ")[2].strip()
        found.append((name, kind))
    return found


def module_class(kind):
    obj = t
    for part in kind.split(".")[1:]:
        obj = getattr(obj, part, None)
    return obj if kind.startswith("tanduSDK_python.") and isinstance(obj, type) else None


def enum_values(enum):
    """Each member of the enum, and a value none of them names."""
    members = list(enum.__members__.values())
    return members + [enum(max(int(member) for member in members) + 1)]


def first_float_replaced(value, number):
    if isinstance(value, float):
        return number
    return [first_float_replaced(value[0], number)] + list(value[1:])


def record_changes(cls):
    """Changes of a record held in a field: each float, list of floats and
    enum field it has, given NaN or each enum value in turn."""
    changes = [("as made", lambda record: record)]
    for name, kind in settable(cls):
        enum = module_class(kind)
        if enum is not None and getattr(enum, "__members__", None):
            for value in enum_values(enum):
                changes.append(("%s %r" % (name, value), lambda record, name=name, value=value: setattr(record, name, value)))
        elif kind == "float" or (kind.startswith("List[") and "float" in kind and "tanduSDK_python" not in kind):

            def to_nan(record, name=name):
                value = getattr(record, name)
                if isinstance(value, float) or value:
                    setattr(record, name, first_float_replaced(value, NAN))

            changes.append(("%s NaN" % name, to_nan))
    return changes


def values_of(kind):
    """(label, change of a command's field) for a field of the type text: the
    values the motion commands give meanings to, around them, and what
    cannot be right."""
    if kind == "float":
        numbers = [-1.0, -2.0, -0.5, 0.0, 0.5, 3.0, NAN, math.inf, -math.inf]
        return [(repr(number), lambda cmd, name, number=number: setattr(cmd, name, number)) for number in numbers]
    if kind == "int":
        return [(repr(number), lambda cmd, name, number=number: setattr(cmd, name, number)) for number in (-1, -2, 0, 5)]
    if kind == "str":
        return [(repr(text), lambda cmd, name, text=text: setattr(cmd, name, text)) for text in ("", "seam 3")]
    cls = module_class(kind)
    if cls is not None and getattr(cls, "__members__", None):
        return [(repr(value), lambda cmd, name, value=value: setattr(cmd, name, value)) for value in enum_values(cls)]
    if cls is not None:

        def changed(change):
            def apply(cmd, name):
                record = getattr(cmd, name)
                change(record)
                setattr(cmd, name, record)

            return apply

        return [(label, changed(change)) for label, change in record_changes(cls)]
    raise TypeError("no values for the type %r" % kind)


def pose(x):
    return t.CartesianPosition([x, 0.0, 0.5, 3.14, 0.0, 3.14])


def made(cls):
    """A command of `cls` from the first constructor whose positions and
    numbers can be made: the positions apart, the numbers plain."""
    for overload in (cls.__init__.__doc__ or "").splitlines():
        if "(self" not in overload:
            continue
        parameters = overload.split("(self", 1)[1].rsplit(") -> ", 1)[0].split(", ")[1:]
        arguments, x = [], 0.3
        for parameter in parameters:
            if " = " in parameter:
                break
            kind = parameter.partition(": ")[2]
            if kind.endswith("CartesianPosition"):
                arguments.append(pose(x))
                x += 0.05
            elif kind == "float":
                arguments.append(1.0)
            elif kind == "int":
                arguments.append(100)
            else:
                arguments = None
                break
        if arguments is not None:
            return cls(*arguments)
    raise TypeError("no constructor of %s takes positions and numbers" % cls.__name__)


def base_of(weld, base_cls):
    """A command of `base_cls` holding what `weld` holds in its fields."""
    base = made(base_cls)
    for name, _ in settable(base_cls):
        setattr(base, name, getattr(weld, name))
    return base


def sent(sim, robot, cmd):
    """(ec, the move members of the request the controller got, or None)."""
    since = sim.call("requests")["next"]
    ec = {}
    robot.moveAppend(cmd, t.PyString(), ec)
    requests = []
    if ec.get("ec") == 0:
        # The queue sends on its own thread, once the call has returned.
        def came():
            requests[:] = [
                r for r in sim.call("requests", since=since)["requests"] if r["key"] not in UNRELATED and r["verb"] == "c"
            ]
            return bool(requests)

        assert wait_until(came), "nothing reached the controller"
    else:
        requests = [r for r in sim.call("requests", since=since)["requests"] if r["key"] not in UNRELATED]
    robot.stop({})
    robot.moveReset({})
    if not requests:
        return ec.get("ec"), None
    payload = requests[0]["payload"]
    return ec.get("ec"), {member: payload.get(member) for member in MOVE_MEMBERS}


def carried(members, never_sent):
    """The members as a move that never sends its zone carries them: its
    trajectory, always sent with zone 0, holds what the base command's would
    hold besides the zone."""
    if members is None or "zone" not in never_sent:
        return members
    traj = {key: value for key, value in (members["traj"] or {}).items() if key != "zone"}
    return dict(members, traj=traj)


ROWS = [
    (weld, base, name, kind)
    for weld, base in welding_moves()
    for name, kind in settable(base)
    if name not in NEVER_SENT.get(weld.__name__, ())
]


def test_every_welding_move_extends_a_motion_command():
    assert {weld.__name__ for weld, _ in welding_moves()} >= {
        "WMoveLCommand",
        "WMoveCCommand",
        "WMoveCFCommand",
        "WMoveLPendulumCommand",
    }


@pytest.fixture(autouse=True)
def fresh_queue(sim, robot):
    robot.moveReset({})
    yield
    robot.stop({})
    robot.moveReset({})


@pytest.mark.parametrize(
    "weld,base,name,kind", ROWS, ids=["%s.%s" % (row[0].__name__, row[2]) for row in ROWS]
)
def test_an_inherited_field_keeps_its_base_commands_rule(sim, robot, weld, base, name, kind):
    never_sent = NEVER_SENT.get(weld.__name__, set())
    differing = []
    for label, change in values_of(kind):
        welding_move = made(weld)
        base_command = base_of(welding_move, base)
        change(welding_move, name)
        change(base_command, name)
        as_base = sent(sim, robot, base_command)
        as_weld = sent(sim, robot, welding_move)
        expected = (as_base[0], carried(as_base[1], never_sent))
        if (as_weld[0], carried(as_weld[1], never_sent)) != expected:
            differing.append("%s = %s: %s %r, %s %r" % (name, label, base.__name__, as_base, weld.__name__, as_weld))
    assert differing == []
