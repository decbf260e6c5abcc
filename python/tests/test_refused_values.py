"""Values that cannot be right, through every method of the module that
reaches the controller: every float a call sends, given NaN or an infinity,
whether it is a parameter of its own or a field of a record (a pose, a move
command, a frame, a load, a welding record, each record of a fixed-size
array of them), set directly or through the record's own setter; every
enum, given a value the enum does not name; every list of one value per
axis, given one value too few; every list of fixed length, given one value
too many; every enum the module types as a plain int (its C++ header types
it as the enum), given a value the enum does not name; every axis index,
given the robot's axis count (one past the last axis) and -1; every number,
float or int, that a header holds to a range (tests/documented_ranges.txt
names which field or parameter, in the headers' words), given one step outside either end, the end
itself where the range leaves it out ("above 0"); every
int that must be one of a few values (a Modbus function code), given each
value next to one of them. Each is refused before the controller hears of
it, with the one code its header documents (or the binding's TypeError
where the value cannot even be converted, or its own refusal of a count it
cannot size a buffer by); a list of joint values one longer than the axes goes out as
given, for external axes, and so does each end of every range (the closest
value inside an end it leaves out) and each value of a few. A call whose list must be as long as a count it takes (a Modbus
call's values, RS485 bytes) has its list made to agree with whatever count
a row tries, so that only the value tried can make it refused.

The table is every overload of every public method of every robot class and
of the objects the robots hand out, read from the module itself
(bound_methods.py): a method added later joins it by itself, and a parameter
type the table cannot make a value of fails it rather than leaving the
method out. A value the call does not carry in the form the table makes (the
time of a wire feed being stopped, the frame of an offset of no type) may
hold anything: whatever the call sends then is what it sends for a plain
value."""

import math
import re

import pytest

import tanduSDK_python as t
from bound_methods import construct, fixed_size, handed_out, overloads, resolve, value_of
from cpp_sources import Choices, enum_parameters
from documented_ranges import documented_ranges
from test_lifecycle_rule import connect, robot_classes
from waiting import wait_until

# The code of a number that is not finite, by method, where its header names
# another than 259: the force monitor's limits are each finite and at least
# 0, else 258, NaN and the infinities included.
NOT_FINITE_CODES = {
    "setCartesianMaxVel": 258,
    "setJointMaxVel": 258,
    "setJointMaxMomentum": 258,
    "setJointMaxEnergy": 258,
}

# An enum value the enum does not name, and a list of joint values that
# cannot fill the robot's axes, are 259 everywhere.
UNFIT_CODE = 259

# An axis index naming no axis of the robot is 258 wherever one is taken.
AXIS_INDEX_CODE = 258

# Parameters the module types as int whose C++ type is an enum, with the
# enum's values; and the ranges the headers document for the numbers the
# library holds to them, by the record field or call parameter held
# (tests/documented_ranges.txt; test_range_table holds the library's own
# list of ranges to it).
INT_ENUMS = enum_parameters()
RANGES = documented_ranges()

# Methods that compute on the PC and ask the controller nothing: the local
# kinematics of the collaborative models, the description of an event.
LOCAL = {"Model_1_5.calcFk", "Model_1_6.calcFk", "Model_1_7.calcFk"}
LOCAL_METHODS = {"queryEventInfo"}
# Methods whose request goes out without waiting for an answer (the event
# watches): the controller may log it after the table has read what the call
# sent, or as the next call's, so their rows would judge the timing, not the
# value. test_event_bridge checks that they refuse an event the enum does not
# name.
UNAWAITED_METHODS = {"setEventWatcher", "setNoneEventWatcher"}

# Faults the table has found and that are not mended yet, by method and
# parameter: each row fails until its fault is mended (strict).
OPEN_FAULTS = {}

# Values the library names though the Python enum has no member for them:
# MotionControlMode(3) is the library's RtCommand, which a Python program may
# still pass by number (the switch to real-time control), so it is no value
# the enum does not name.
NAMED_BY_THE_LIBRARY = {"MotionControlMode": {3}}

# The motion queue's watch of the controller's feedback goes out on its own
# thread, whenever it may; so do the real-time channel's announcement and
# the queue's reset that a switch of the motion-control mode (a row of its
# own, its enum's members in turn) brings about, and the welder state's
# subscription that a watcher of welding events asks for.
UNRELATED = {"move.last_error_with_setting", "eci.enable", "move.reset", "arc_weld.welder_state"}

# The calls the motion queue takes.
QUEUED = {"moveAppend", "executeCommand", "addSamplePathCommand", "replayPath"}

PLAIN, OTHER_PLAIN = 1.0, 0.5
NOT_FINITE = {"NaN": math.nan, "infinity": math.inf, "minus infinity": -math.inf}


def takes_floats(kind):
    """Whether the pybind11 type text is a float or a list holding floats
    (a module class, such as an output box, is not)."""
    return re.search(r"\bfloat\b", kind) is not None and "tanduSDK_python." not in kind


def module_class(kind):
    kind = kind.strip()
    return resolve(kind) if re.fullmatch(r"tanduSDK_python(\.\w+)+", kind) else None


def enum_of(kind):
    """The enum the type text names, else None."""
    cls = module_class(kind)
    return cls if cls is not None and getattr(cls, "__members__", None) else None


def enum_set_of(kind):
    """The enum of the type text `Set[enum]`, else None."""
    generic = re.fullmatch(r"Set\[(.*)\]", kind.strip())
    return enum_of(generic.group(1)) if generic else None


def record_of(kind):
    """The module class, not an enum, that the type text names, else None."""
    cls = module_class(kind)
    return cls if cls is not None and not getattr(cls, "__members__", None) else None


def record_list_of(kind):
    """The record class of the type text `List[record]`, else None."""
    generic = re.fullmatch(r"List\[(.*)\]", kind.strip())
    return record_of(generic.group(1)) if generic else None


def record_array_of(kind):
    """(record type text, count) of the type text `List[record[count]]`, else
    None."""
    generic = re.fullmatch(r"List\[(.*)\]", kind.strip())
    fixed = fixed_size(generic.group(1)) if generic else None
    return fixed if fixed and record_of(fixed[0]) is not None else None


def field_holder(cls, name):
    """The field as the ranges name it: "Record.field", the record being the
    class or the base class that declares it."""
    names = ["%s.%s" % (base.__name__, name) for base in cls.__mro__]
    return next((held for held in names if held in RANGES), names[0])


def holder_of(kind, path):
    """Who holds the number at `path` in a value of the type, as the ranges
    name it: "Record.field", or None for the value itself."""
    owner = None
    for step in path:
        if step[0] == "item":
            inner = re.fullmatch(r"List\[(.*)\]", kind.strip()).group(1)
            kind = fixed_size(inner)[0] if fixed_size(inner) else inner
        elif step[0] == "field":
            owner = record_of(kind)
            kind = dict(fields(owner))[step[1]]
        else:
            # A setter's parameter is the record's number of that name.
            return field_holder(record_of(kind), step[2][step[3]][0])
    return None if owner is None else field_holder(owner, path[-1][1])


def unnamed(enum):
    """A value of `enum` that none of its members has, nor the library's enum."""
    value = max(int(member) for member in enum.__members__.values()) + 1
    while value in NAMED_BY_THE_LIBRARY.get(enum.__name__, ()):
        value += 1
    return enum(value)


FIELD_TYPE = re.compile(r"-> (.*)$")


def fields(cls):
    """(name, type text) of each field of a record that a program may set."""
    found = []
    for name in sorted(dir(cls)):
        attribute = getattr(cls, name, None)
        if name.startswith("_") or not isinstance(attribute, property) or attribute.fset is None:
            continue
        match = FIELD_TYPE.search((attribute.fget.__doc__ or "").strip().splitlines()[0])
        if match:
            found.append((name, match.group(1).strip()))
    return found


def setters(cls):
    """(name, parameters) of each method of a record that stores what it is
    given and reports in `ec` (a wire feed's time and speed)."""
    found = []
    for name in sorted(dir(cls)):
        function = getattr(cls, name)
        if name.startswith("_") or isinstance(function, property) or not callable(function):
            continue
        found += [(name, parameters) for parameters in overloads(function) if ("ec", "dict", False) in parameters]
    return found


def slots(kind, depth=0):
    """(path, type text) of each float, list of floats and enum that a value
    of the type holds: the value itself, or a field of a record (a path of
    ("field", name) steps; ("item", n) the record n of a list), or a
    parameter of a record's setter (("setter", name, parameters, index))."""
    if takes_floats(kind) or enum_of(kind) or enum_set_of(kind):
        return [((), kind)]
    if record_list_of(kind) is not None:
        inner = re.fullmatch(r"List\[(.*)\]", kind.strip()).group(1)
        return [((("item", RECORDS - 1),) + path, leaf) for path, leaf in slots(inner, depth)]
    records = record_array_of(kind)
    if records is not None:
        # Every record of a fixed number of them: each is a place of its own
        # in what is sent.
        element, count = records
        return [((("item", n),) + path, leaf) for n in range(count) for path, leaf in slots(element, depth)]
    cls = record_of(kind)
    if cls is None or depth > 4:
        return []
    found = []
    for name, field_kind in fields(cls):
        found += [((("field", name),) + path, leaf) for path, leaf in slots(field_kind, depth + 1)]
        if field_kind == "int" and field_holder(cls, name) in RANGES:
            found.append(((("field", name),), "int"))
    for name, parameters in setters(cls):
        for index, (_, parameter_kind, _) in enumerate(parameters):
            if takes_floats(parameter_kind) or enum_of(parameter_kind):
                found.append(((("setter", name, parameters, index),), parameter_kind))
    return found


def slot_name(path, name):
    """The name of the value at `path` in the parameter `name`."""
    if not path:
        return name
    step = path[-1]
    if step[0] == "setter":
        return step[2][step[3]][0]
    return step[1] if step[0] == "field" else name


def slot_label(path):
    return "".join(
        ".%s" % step[1] if step[0] == "field" else "[%d]" % step[1] if step[0] == "item" else ".%s(%s)" % (step[1], step[2][step[3]][0])
        for step in path
    )


# Texts a plain call needs, by method and parameter: an empty name is
# refused by these calls before anything is sent.
TEXTS = {
    "setRailParameter.name": ["reductionRatio", "softLimit", "baseFrame"],
    "TBRWModbusRTUReg.data_type": ["int16", "uint16", "int32", "uint32"],
}

# Records in a list of them, the last one tested: an intersection takes
# four points.
RECORDS = 4

# Lengths tried for a list whose length the type leaves open.
LENGTHS = (1, 2, 3, 6)


class Plain:
    """How a plain call is made: the `choice`-th member of each enum and
    text of TEXTS, `length` elements in each list of open length that is
    not one joint value per axis, every float `number`, every switch on;
    a record holds such values in every field, a list of records RECORDS."""

    def __init__(self, axes, choice, length, switch=True, joint_space=False):
        self.axes, self.choice, self.length = axes, choice, length
        self.switch, self.joint_space = switch, joint_space

    def options(self, method, name, kind):
        """The values a parameter of no float takes in turn."""
        enum = enum_of(kind)
        if enum is not None:
            members = list(enum.__members__.values())
            joint = [member for member in members if "joint" in member.name.lower()]
            # An axis index names an axis in joint space only.
            return joint if self.joint_space and joint else members
        if kind == "int" and (method, name) in INT_ENUMS:
            return INT_ENUMS[(method, name)]
        if kind == "int" and isinstance(RANGES.get("%s.%s" % (method, name)), Choices):
            return RANGES["%s.%s" % (method, name)].values
        enum = enum_set_of(kind)
        if enum is not None:
            return [{member} for member in enum.__members__.values()]
        if kind == "str":
            return TEXTS.get("%s.%s" % (method, name), [""])
        if kind == "bool":
            return [self.switch]  # a switch on carries its values
        return None

    def value(self, method, name, kind, number=PLAIN):
        kind = kind.strip()
        options = self.options(method, name, kind)
        if options is not None:
            return options[self.choice % len(options)]
        if kind == "float":
            return number
        fixed = fixed_size(kind)
        if fixed:
            return [self.value(method, name, fixed[0], number) for _ in range(fixed[1])]
        if record_list_of(kind) is not None:
            return [self.record(method, record_list_of(kind)) for _ in range(RECORDS)]
        if record_of(kind) is not None:
            return self.record(method, record_of(kind))
        generic = re.fullmatch(r"List\[(.*)\]", kind)
        if generic:
            inner = generic.group(1)
            fixed = fixed_size(inner)
            if fixed:
                return [self.value(method, name, fixed[0], number) for _ in range(fixed[1])]
            count = self.axes if inner == "float" and "joint" in name else self.length
            return [self.value(method, name, inner, number) for _ in range(count)]
        return value_of(kind)

    def record(self, method, cls, depth=0):
        made = construct(cls, 0)
        for name, kind in fields(cls):
            if takes_floats(kind) or enum_of(kind) or kind == "bool":
                setattr(made, name, self.value(method, name, kind))
            elif record_of(kind) is not None and depth < 4:
                setattr(made, name, self.record(method, record_of(kind), depth + 1))
        for name, parameters in setters(cls):
            if any(takes_floats(kind) for _, kind, _ in parameters):
                getattr(made, name)(*self.arguments(method, parameters))
        return made

    def arguments(self, method, parameters):
        """Plain arguments of a record's setter, a fresh `ec` among them."""
        return [{} if name == "ec" else self.value(method, name, kind) for name, kind, _ in parameters]


def placed(value, path, change, plain, method):
    """`value` with what lies at `path` replaced by `change` of it."""
    if not path:
        return change(value)
    step, rest = path[0], path[1:]
    if step[0] == "item":
        copy = list(value)
        copy[step[1]] = placed(copy[step[1]], rest, change, plain, method)
        return copy
    if step[0] == "field":
        setattr(value, step[1], placed(getattr(value, step[1]), rest, change, plain, method))
        return value
    _, name, parameters, index = step
    arguments = plain.arguments(method, parameters)
    arguments[index] = change(arguments[index])
    getattr(value, name)(*arguments)
    return value


def first_float_replaced(value, number):
    """`value` with its first float, depth first, replaced by `number`."""
    if isinstance(value, float):
        return number
    copy = list(value)
    copy[0] = first_float_replaced(copy[0], number)
    return copy


def per_axis_resized(value, axes, change):
    """`value` with its first list of one value per axis changed by
    `change`, or None when it holds none."""
    if not isinstance(value, list):
        return None
    if len(value) == axes and all(isinstance(item, (float, list)) for item in value):
        return change(value)
    for index, item in enumerate(value):
        resized = per_axis_resized(item, axes, change)
        if resized is not None:
            return value[:index] + [resized] + value[index + 1 :]
    return None


class Sized:
    """A call's list that must hold as many values as a count it takes says:
    `make` makes the list of the values given."""

    def __init__(self, count, values, make):
        self.count, self.values, self.make = count, values, make

    def __call__(self, arguments, odds=0):
        """`arguments` with the list made as long as the count says, `odds`
        values more (none for a length below 0)."""
        return dict(arguments, **{self.values: self.make([0] * max(arguments[self.count] + odds, 0))})


# Calls whose list must agree with a count, by the method: the list is made
# as long as the count says, whatever value a row moved, so that only the
# moved value can make the call refused (a function code that takes any
# list length is no plain call: a count's row reads the first plain call).
AGREEING = {
    "TBRWModbusRTUReg": Sized("num", "data_array", t.PyTypeVectorInt),
    "TBRWModbusRTUCoil": Sized("num", "data_array", lambda values: t.PyTypeVectorBool([bool(v) for v in values])),
    "TBRS485SendData": Sized("send_byte", "send_data", list),
}

# Values the binding refuses itself with nothing sent, by the exception it
# raises: a negative count of bytes to receive is a ValueError, before a
# buffer is sized (test_robot_cobot_api).
BINDING_REFUSES = {"TBRS485SendData.rev_byte": ValueError}


# Leaf kinds of a plain int: an enum by its C++ type, and an axis index.
INT_ENUM, AXIS_INDEX = "int (a C++ enum)", "int (an axis index)"


def axis_index(parameters, index):
    """Whether the parameter at `index` is an axis index counted from 0: named
    for an axis, or an `index` beside a space that has a joint space (jogging
    along an axis there)."""
    name, kind, _ = parameters[index]
    if kind.strip() != "int":
        return False
    if "axis" in name:
        return True
    spaces = [enum_of(other) for _, other, _ in parameters]
    return name == "index" and any(
        space is not None and any("joint" in member.lower() for member in space.__members__) for space in spaces
    )


class Row:
    """One parameter of one overload of one method that holds floats or
    enums, held by the robot itself or by an object it hands out
    (`hand_out` names the method that hands it out)."""

    def __init__(self, cls, hand_out, holder, method, number, parameters, index, condition=None):
        self.cls, self.hand_out, self.holder, self.method, self.number = cls, hand_out, holder, method, number
        self.parameters, self.index = parameters, index
        self.name, self.kind = parameters[index][0], parameters[index][1].strip()
        self.slots = slots(self.kind)
        if (method, self.name) in INT_ENUMS and self.kind == "int":
            self.slots.append(((), INT_ENUM))
        if axis_index(parameters, index):
            self.slots.append(((), AXIS_INDEX))
        # A number held to a range only when another parameter has a given
        # value ("num for data_type int32") has a row of its own for each.
        self.condition = condition
        self.holder_name = "%s.%s" % (method, self.name) + ("" if condition is None else " for %s %s" % condition)
        if self.kind == "int" and self.holder_name in RANGES:
            self.slots.append(((), "int"))
        self.label = "%s.%s.%s#%d.%s" % (cls.__name__, holder, method, number, self.name)
        if condition is not None:
            self.label += "[%s=%s]" % condition

    def choices(self, axes):
        """The plain calls to try, in turn."""
        plain = Plain(axes, 0, 1)
        counts = [len(plain.options(self.method, name, kind.strip()) or [None]) for name, kind, _ in self.parameters]
        counts += [len(plain.options(self.method, "", leaf) or [None]) for _, leaf in self.slots]
        # A record's lists of open length are its external axes: one value
        # carries them as well as several.
        lengths = (1,) if self.holds_records() else LENGTHS
        # An axis index may count only with a switch off ("all axes"), and
        # only in joint space.
        indexed = any(leaf == AXIS_INDEX for _, leaf in self.slots)
        switches = (True, False) if indexed else (True,)
        return [
            Plain(axes, choice, length, switch, indexed)
            for switch in switches
            for length in lengths
            for choice in range(max(counts))
        ]

    def holds_records(self):
        return record_of(self.kind) is not None or record_list_of(self.kind) is not None

    def call(self, target, plain, ec, path=None, change=None, odds=0):
        """Calls the method as `plain` makes it, what lies at `path` in the
        tested parameter replaced by `change` of it when given (and a list
        that agrees with a count `odds` values longer); returns what it
        raised, or None."""
        try:
            arguments = {}
            for position, (name, kind, has_default) in enumerate(self.parameters):
                if name == "ec" and kind == "dict":
                    arguments[name] = ec
                elif position == self.index:
                    arguments[name] = plain.value(self.method, name, kind)
                    if change is not None:
                        arguments[name] = placed(arguments[name], path, change, plain, self.method)
                elif not has_default:
                    arguments[name] = plain.value(self.method, name, kind)
                if self.condition is not None and name == self.condition[0]:
                    arguments[name] = self.condition[1]
            if self.method in AGREEING:
                arguments = AGREEING[self.method](arguments, odds)
            positional = [arguments[name] for name, _, has_default in self.parameters if name in arguments and not has_default]
            keywords = {name: arguments[name] for name, _, has_default in self.parameters if name in arguments and has_default}
            getattr(target, self.method)(*positional, **keywords)
        except Exception as error:  # every outcome is recorded and judged
            return error
        return None


def parameter_rows(cls, hand_out, holder, method, number, parameters):
    """The rows of one overload; raises TypeError naming a parameter type no
    value can be made for."""
    found = []
    for index, (name, kind, _) in enumerate(parameters):
        if name == "ec" and kind == "dict":
            continue
        if kind.strip() not in ("object",):
            # Every parameter must be one the table can make, or the method
            # would leave the table without a word.
            value_of(kind)
        conditions = [None] + [
            tuple(held.split(" for ", 1)[1].split(" ", 1))
            for held in RANGES
            if held.startswith("%s.%s for " % (method, name))
        ]
        for condition in conditions:
            row = Row(cls, hand_out, holder, method, number, parameters, index, condition)
            if row.slots:
                found.append(row)
    return found


def rows():
    """The rows, and the texts of the parameter types no value can be made
    for. A record's checks are the same code in every robot class: a
    parameter holding records is tried on the first robot class whose
    method takes it, so that the table stays fast."""
    found, unmade, records = [], [], set()
    for cls in robot_classes():
        prototype = cls()
        holders = [(None, prototype)] + [(name, getattr(prototype, name)()) for name in handed_out(prototype)]
        for hand_out, holder in holders:
            holder_name = type(holder).__name__
            for method in sorted(dir(type(holder))):
                function = getattr(type(holder), method)
                if method.startswith("_") or not callable(function) or isinstance(function, type):
                    continue
                if "%s.%s" % (holder_name, method) in LOCAL or method in LOCAL_METHODS | UNAWAITED_METHODS:
                    continue
                for number, parameters in enumerate(overloads(function)):
                    try:
                        made = parameter_rows(cls, hand_out, holder_name, method, number, parameters)
                    except TypeError as error:
                        unmade.append("%s.%s#%d: %s" % (holder_name, method, number, error))
                        continue
                    for row in made:
                        if row.holds_records():
                            key = (hand_out, method, tuple(parameters), row.index)
                            if key in records:
                                continue
                            records.add(key)
                        found.append(row)
    return found, sorted(set(unmade))


ROWS, UNMADE = rows()


def test_every_parameter_type_of_every_method_can_be_made():
    assert UNMADE == []


@pytest.fixture(scope="module")
def robots(model_sims):
    """robots(cls): (robot, axes, Log of the simulated controller) of a robot of `cls`
    connected to a controller of its model, made when first asked for."""
    made = {}

    def get(cls):
        if cls not in made:
            sim = model_sims(cls.__name__)
            robot = connect(cls, sim.address)
            ec = {}
            robot.setMotionControlMode(t.MotionControlMode.NrtCommandMode, ec)
            assert ec["ec"] == 0, ec
            axes = robot.robotInfo(ec).joint_num
            # The simulator plans a path check by the arm's reach, and the
            # table's plain poses lie anywhere: its path checks succeed.
            sim.script("move.path.check", value={"data": [0.0] * axes})
            made[cls] = (robot, axes, Log(sim))
        return made[cls]

    yield get
    for robot, _, _ in made.values():
        robot.stop({})
        robot.moveReset({})
        robot.disconnectFromRobot({})


class Log:
    """The requests a simulated controller logs, read from where the last
    read ended: reading the whole log before each call would make the table
    slower with every call it makes."""

    def __init__(self, sim):
        self.sim, self.next = sim, sim.call("requests")["next"]

    def read(self, since=None):
        """The requests logged since `since` (else since the last read)."""
        answer = self.sim.call("requests", since=self.next if since is None else since)
        self.next = max(self.next, answer["next"])
        return [(r["key"], r["payload"]) for r in answer["requests"] if r["key"] not in UNRELATED]

    def clear(self):
        """Empties the controller's log: each read copies it whole on the
        controller's side, which would grow slower with every call."""
        self.sim.call("clear_requests")

    def mark(self):
        """Where the requests of a call about to be made will start."""
        self.read()
        return self.next


def outcome(row, target, log, plain, path=None, change=None, reset=None, odds=0):
    """(ec, raised, what reached the controller) of one call; `reset`, when
    given, empties the motion queue after a call it took."""
    since = log.mark()
    ec = {}
    raised = row.call(target, plain, ec, path, change, odds)
    if raised is None and ec.get("ec") == 0 and row.method in QUEUED:
        # A call the motion queue takes has its request written as it
        # returns, not answered: the controller may log it a moment later.
        # Every other call has its request logged before it is answered.
        wait_until(lambda: log.read(since))
        if reset is not None:
            reset()
    return ec.get("ec"), raised, log.read(since)


def other_value(leaf):
    """A plain value of the leaf's type other than `leaf`."""
    if isinstance(leaf, set):
        (member,) = leaf
        return {other_value(member)}
    members = getattr(type(leaf), "__members__", None)
    if members:
        values = list(members.values())
        return values[(values.index(leaf) + 1) % len(values)]
    if isinstance(leaf, int):
        return leaf + 1
    return first_float_replaced(leaf, OTHER_PLAIN)


def with_unnamed(leaf):
    """The leaf's enum value replaced by one the enum does not name (in a
    set: added to it)."""
    if isinstance(leaf, set):
        (member,) = leaf
        return {member, unnamed(type(member))}
    return unnamed(type(leaf))


class Probe:
    """How the slots of a row are reached by plain calls: each plain call
    that reaches the controller, what it sent, and whether what a slot holds
    changes what is sent."""

    def __init__(self, row, robot, target, log, axes):
        self.row, self.target, self.log, self.axes = row, target, log, axes
        # Calls the queue takes stay in it, and a full queue sends nothing.
        self.reset = lambda: robot.moveReset({})
        self.choices, self.reached = iter(row.choices(axes)), []

    def reaching(self):
        """The plain calls that reach the controller, with what they sent;
        each tried once, when first needed."""
        yield from self.reached
        for plain in self.choices:
            _, raised, went = self.outcome(plain, None, None)
            if raised is None and went:
                self.reached.append((plain, went))
                yield plain, went

    def plain_for(self, path):
        """(plain, what it sent, carried) of the first plain call that
        carries what lies at `path`, else of the first that reaches."""
        for plain, went in self.reaching():
            _, _, other = self.outcome(plain, path, other_value)
            if other != went:
                return plain, went, True
        plain, went = self.reached[0]
        return plain, went, False

    def outcome(self, plain, path, change):
        return outcome(self.row, self.target, self.log, plain, path, change, self.reset)


def problems_of_slot(probe, path, leaf_kind):
    """What the slot at `path` let through, as texts."""
    row, axes = probe.row, probe.axes
    plain, plain_sent, carried = probe.plain_for(path)
    where = row.name + slot_label(path)
    found = []

    def refused(what, change, code, type_error=False):
        got, raised, went = probe.outcome(plain, path, change)
        if not carried and went == plain_sent:
            return  # the call does not carry the slot in this form
        if went:
            found.append("%s: %s was sent: %r" % (where, what, went))
        elif not (raised is None and got == code) and not (type_error and isinstance(raised, TypeError)) and not (
            isinstance(raised, BINDING_REFUSES.get("%s.%s" % (row.method, row.name), ()))
        ):
            found.append("%s: %s gave %r, raised %r; documented: %d" % (where, what, got, raised, code))

    if enum_of(leaf_kind) or enum_set_of(leaf_kind):
        refused("a value the enum does not name", with_unnamed, UNFIT_CODE)
        return found
    if leaf_kind == INT_ENUM:
        unnamed_value = max(INT_ENUMS[(row.method, row.name)]) + 1
        refused("%d, a value the enum does not name" % unnamed_value, lambda leaf: unnamed_value, UNFIT_CODE)
        return found
    if leaf_kind == AXIS_INDEX:
        if not carried:
            return found + ["%s: no plain call carries the axis index" % where]
        refused("the axis count, %d" % axes, lambda leaf: axes, AXIS_INDEX_CODE)
        refused("-1", lambda leaf: -1, AXIS_INDEX_CODE, type_error=True)
        return found

    held = RANGES.get(holder_of(row.kind, path) if path else row.holder_name)
    if held is not None:
        whole = leaf_kind == "int"
        inside, outside = range_values(held, whole)

        def put(value):
            return (lambda leaf: value) if whole else (lambda leaf: first_float_replaced(leaf, value))

        for value in inside:
            # What the controller answers (a jog already running) is its own.
            got, raised, went = probe.outcome(plain, path, put(value))
            if raised is not None or not went:
                found.append("%s: %r in %r gave %r, raised %r, sent %r" % (where, value, held, got, raised, went))
        for value in outside:
            refused("%r, outside %r" % (value, held), put(value), held.code)
    if leaf_kind == "int":
        return found

    for what, number in NOT_FINITE.items():
        refused(what, lambda leaf, number=number: first_float_replaced(leaf, number), NOT_FINITE_CODES.get(row.method, 259))

    good = placed_leaf(plain, row, path)
    if fixed_size(leaf_kind) or re.fullmatch(r"List\[(.*\[\d+\])\]", leaf_kind):
        # A list of fixed length cannot be converted with another.
        refused("one value too many", lambda leaf: leaf + [leaf[-1]], UNFIT_CODE, type_error=True)
    if per_axis_resized(good, axes, lambda values: values) is not None:
        refused("one value per axis, one too few",
                lambda leaf: per_axis_resized(leaf, axes, lambda values: values[:-1]), UNFIT_CODE, type_error=True)
        if not fixed_size(leaf_kind) and leaf_kind == "List[float]":
            got, raised, went = probe.outcome(plain, path, lambda leaf: per_axis_resized(leaf, axes, lambda v: v + v[:1]))
            # Sent; what the controller answers (an unpowered arm's refusal
            # to move) is its own.
            if raised is not None or not went:
                found.append("%s: one value more than the axes (external axes) gave %r, raised %r, sent %r"
                             % (where, got, raised, went))
    return found


def range_values(held, whole):
    """(the values in the range that the table tries, those outside it) for
    a number held to it, an int when `whole`: each end it includes, and one
    step beyond; the closest value inside an end it leaves out, and that end
    itself. Below a range whose lower side means "not given" nothing is
    outside, and a range with no upper end has no end there."""
    if isinstance(held, Choices):
        # Each value it may be, and each next to one that it may not.
        return list(held.values), sorted({value + side for value in held.values for side in (-1, 1)} - set(held.values))
    beyond = (lambda end: 1) if whole else step
    lowest = held.lowest
    if held.lowest_excluded:
        inside, outside = [lowest + beyond(lowest)], [lowest]
    else:
        inside, outside = [lowest], [] if held.above_only else [lowest - beyond(lowest)]
    if held.highest is not None:
        inside.append(held.highest)
        outside.append(held.highest + beyond(held.highest))
    if whole:
        inside, outside = [int(value) for value in inside], [int(value) for value in outside]
    return inside, [value for value in outside if value not in held]


def step(end):
    """The step from a range's end to the nearest value the table tries
    outside it: small against the end, large against rounding."""
    return max(abs(end), 1.0) * 1e-6


def placed_leaf(plain, row, path):
    """What lies at `path` in the tested parameter of a plain call."""
    seen = []
    placed(plain.value(row.method, row.name, row.kind), path, lambda leaf: seen.append(leaf) or leaf, plain, row.method)
    return seen[0]


def marked(row):
    fault = OPEN_FAULTS.get("%s.%s" % (row.method, row.name))
    return pytest.param(row, marks=pytest.mark.xfail(reason=fault, strict=True)) if fault else row


@pytest.mark.parametrize("row", [marked(row) for row in ROWS], ids=[row.label for row in ROWS])
def test_a_value_that_cannot_be_right_never_reaches_the_controller(robots, row):
    robot, axes, log = robots(row.cls)
    log.clear()
    # A row before may have switched the mode (its enum's members in turn).
    robot.setMotionControlMode(t.MotionControlMode.NrtCommandMode, {})
    robot.stop({})
    robot.moveReset({})
    target = robot if row.hand_out is None else getattr(robot, row.hand_out)()
    probe = Probe(row, robot, target, log, axes)
    assert next(probe.reaching(), None), "no plain call reaches the controller, to show that a refusal below is the value's"
    found = []
    for path, leaf_kind in row.slots:
        found += problems_of_slot(probe, path, leaf_kind)
    assert found == []


def module_names(module=t):
    """The names of every class the module and its submodules bind, and of
    every method of those classes."""
    found = set()
    for name in dir(module):
        value = getattr(module, name)
        if isinstance(value, type(t)) and value.__name__.startswith(module.__name__ + "."):
            found |= module_names(value)
        elif isinstance(value, type):
            found |= {name} | set(dir(value))
    return found


# Records and calls that hold ranges though the module does not bind them,
# and the C++ test that tries the ends of their ranges instead.
LEFT_TO_CPP = {"LaserTrackParams": "tests/welding/base_welding_replies_test.cpp"}


def test_every_range_the_library_holds_is_tried():
    """A range whose holder no row reaches (a field or parameter renamed, a
    description mistyped, a record the module does not bind and no C++ test
    is named for) would leave its ends untried without a word."""
    reached = {holder_of(row.kind, path) if path else row.holder_name for row in ROWS for path, _ in row.slots}
    assert sorted(holder for holder in set(RANGES) - reached if holder.partition(".")[0] not in LEFT_TO_CPP) == []
    bound = module_names()
    assert sorted(record for record in LEFT_TO_CPP if record in bound) == [], "bound, so tried by the table"


@pytest.mark.parametrize("method", sorted(AGREEING))
def test_a_list_at_odds_with_its_count_never_reaches_the_controller(robots, method):
    """A list one value shorter or longer than the count beside it says is
    258, nothing sent; the same call with the list as long as the count is
    sent."""
    sized = AGREEING[method]
    row = next(row for row in ROWS if row.method == method and row.name == sized.count)
    robot, axes, log = robots(row.cls)
    target = robot if row.hand_out is None else getattr(robot, row.hand_out)()
    plain = Probe(row, robot, target, log, axes).plain_for(())[0]
    for odds in (0, -1, 1):
        got, raised, went = outcome(row, target, log, plain, (), lambda leaf: 2, odds=odds)
        assert (got, raised, bool(went)) == ((0, None, True) if odds == 0 else (258, None, False)), odds
