"""Numbers that cannot be right, through every method of the module that
reaches the controller: every parameter that takes a float, given NaN or an
infinity, and every list of one value per axis, given one value too few, is
refused before the controller hears of it, with one refusal code for NaN and
both infinities alike (or the binding's TypeError for a list of fixed length).

The table is every overload of every public method of every robot class and
of the objects the robots hand out, read from the module itself
(bound_methods.py): a method added later joins it by itself. A parameter the
call does not carry in the form the table makes (the time of a wire feed
being stopped, the threshold of a method that takes none) may hold anything:
whatever the call sends then is what it sends for a plain value."""

import math
import re

import pytest

import tanduSDK_python as t
from bound_methods import fixed_size, handed_out, overloads, resolve, value_of
from test_lifecycle_rule import connect, robot_classes
from waiting import wait_until

# The codes of a value refused before sending: out of the range the library
# holds it to, and not finite (or not fitting the robot).
REFUSAL_CODES = (258, 259)

# Methods that compute on the PC and ask the controller nothing: the local
# kinematics of the collaborative models.
LOCAL = {"Model_1_5.calcFk", "Model_1_6.calcFk", "Model_1_7.calcFk"}

# The motion queue's watch of the controller's feedback goes out on its own
# thread, whenever it may.
UNRELATED = {"move.last_error_with_setting"}

PLAIN, OTHER_PLAIN = 1.0, 0.5
NOT_FINITE = {"NaN": math.nan, "infinity": math.inf, "minus infinity": -math.inf}


def takes_floats(kind):
    """Whether the pybind11 type text is a float or a list holding floats
    (a module class, such as an output box, is not)."""
    return re.search(r"\bfloat\b", kind) is not None and "tanduSDK_python." not in kind


# Texts a plain call needs, by method and parameter: an empty name is
# refused by these calls before anything is sent.
TEXTS = {"setRailParameter.name": ["reductionRatio", "softLimit"]}

# Lengths tried for a list whose length the type leaves open.
LENGTHS = (1, 2, 3, 6)


class Plain:
    """How a plain call is made: the `choice`-th member of each enum and
    text of TEXTS, `length` elements in each list of open length that is
    not one joint value per axis, every float `number`."""

    def __init__(self, axes, choice, length):
        self.axes, self.choice, self.length = axes, choice, length

    def options(self, method, name, kind):
        """The values a parameter of no float takes in turn."""
        if kind.startswith("tanduSDK_python.") and getattr(resolve(kind), "__members__", None):
            return list(resolve(kind).__members__.values())
        if kind == "str":
            return TEXTS.get("%s.%s" % (method, name), [""])
        if kind == "bool":
            return [True]  # a switch on carries its values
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
        generic = re.fullmatch(r"List\[(.*)\]", kind)
        if generic:
            inner = generic.group(1)
            fixed = fixed_size(inner)
            if fixed:
                return [self.value(method, name, fixed[0], number) for _ in range(fixed[1])]
            count = self.axes if inner == "float" and "joint" in name else self.length
            return [self.value(method, name, inner, number) for _ in range(count)]
        return value_of(kind)


def first_float_replaced(value, number):
    """`value` with its first float, depth first, replaced by `number`."""
    if isinstance(value, float):
        return number
    copy = list(value)
    copy[0] = first_float_replaced(copy[0], number)
    return copy


def per_axis_shortened(value, axes):
    """`value` with its first list of one value per axis one value short, or
    None when it holds none."""
    if not isinstance(value, list):
        return None
    if len(value) == axes and all(isinstance(item, (float, list)) for item in value):
        return value[:-1]
    for index, item in enumerate(value):
        shortened = per_axis_shortened(item, axes)
        if shortened is not None:
            return value[:index] + [shortened] + value[index + 1 :]
    return None


class Row:
    """One float-taking parameter of one overload of one method, held by the
    robot itself or by an object it hands out (`hand_out` names the method
    that hands it out)."""

    def __init__(self, cls, hand_out, holder, method, number, parameters, index):
        self.cls, self.hand_out, self.holder, self.method, self.number = cls, hand_out, holder, method, number
        self.parameters, self.index = parameters, index
        self.name, self.kind = parameters[index][0], parameters[index][1]
        self.label = "%s.%s.%s#%d.%s" % (cls.__name__, holder, method, number, self.name)

    def choices(self, axes):
        """The plain calls to try, in turn."""
        counts = [
            len(Plain(axes, 0, 1).options(self.method, name, kind.strip()) or [None])
            for name, kind, _ in self.parameters
        ]
        return [Plain(axes, choice, length) for length in LENGTHS for choice in range(max(counts))]

    def call(self, target, plain, ec, value=None):
        """Calls the method as `plain` makes it, the tested parameter
        holding `value` when given; returns what it raised, or None."""
        positional, keywords = [], {}
        for position, (name, kind, has_default) in enumerate(self.parameters):
            if position == self.index:
                argument = value if value is not None else plain.value(self.method, name, kind)
            elif name == "ec":
                argument = ec
            elif has_default:
                continue
            else:
                argument = plain.value(self.method, name, kind)
            if has_default:
                keywords[name] = argument
            else:
                positional.append(argument)
        try:
            getattr(target, self.method)(*positional, **keywords)
        except Exception as error:  # every outcome is recorded and judged
            return error
        return None


def rows():
    found = []
    for cls in robot_classes():
        prototype = cls()
        holders = [(None, prototype)] + [(name, getattr(prototype, name)()) for name in handed_out(prototype)]
        for hand_out, holder in holders:
            holder_name = type(holder).__name__
            for method in sorted(dir(type(holder))):
                function = getattr(type(holder), method)
                if method.startswith("_") or not callable(function) or isinstance(function, type):
                    continue
                if "%s.%s" % (holder_name, method) in LOCAL:
                    continue
                for number, parameters in enumerate(overloads(function)):
                    if any("::" in kind for _, kind, _ in parameters):
                        continue
                    for index, (_, kind, _) in enumerate(parameters):
                        if takes_floats(kind):
                            found.append(Row(cls, hand_out, holder_name, method, number, parameters, index))
    return found


ROWS = rows()


@pytest.fixture(scope="module")
def robots(model_sims):
    """robots(cls): (robot, axes, simulated controller) of a robot of `cls`
    connected to a controller of its model, made when first asked for."""
    made = {}

    def get(cls):
        if cls not in made:
            sim = model_sims(cls.__name__)
            robot = connect(cls, sim.address)
            ec = {}
            robot.setMotionControlMode(t.MotionControlMode.NrtCommandMode, ec)
            assert ec["ec"] == 0, ec
            made[cls] = (robot, robot.robotInfo(ec).joint_num, sim)
        return made[cls]

    yield get
    for robot, _, _ in made.values():
        robot.stop({})
        robot.moveReset({})
        robot.disconnectFromRobot({})


def sent(sim, since):
    return [
        (request["key"], request["payload"])
        for request in sim.call("requests", since=since)["requests"]
        if request["key"] not in UNRELATED
    ]


def outcome(row, target, sim, plain, value=None):
    """(ec, raised, what reached the controller) of one call."""
    since = sim.call("requests")["next"]
    ec = {}
    raised = row.call(target, plain, ec, value)
    if raised is None and ec.get("ec") == 0:
        # A call the motion queue takes has its request written as it
        # returns, not answered: the controller may log it a moment later.
        wait_until(lambda: sent(sim, since))
    return ec.get("ec"), raised, sent(sim, since)


def plain_call(row, target, sim, axes):
    """(how, what it sent, whether it carries the tested value) of the first
    plain call that reaches the controller and carries the value, else of
    the first that reaches it; None when none does."""
    reached = None
    for plain in row.choices(axes):
        _, raised, went = outcome(row, target, sim, plain)
        if raised is not None or not went:
            continue
        good = plain.value(row.method, row.name, row.kind)
        _, _, other = outcome(row, target, sim, plain, first_float_replaced(good, OTHER_PLAIN))
        if other != went:
            return plain, went, True
        reached = reached or (plain, went, False)
    return reached


@pytest.mark.parametrize("row", ROWS, ids=[row.label for row in ROWS])
def test_a_number_that_cannot_be_right_never_reaches_the_controller(robots, row):
    robot, axes, sim = robots(row.cls)
    robot.stop({})
    robot.moveReset({})
    target = robot if row.hand_out is None else getattr(robot, row.hand_out)()
    found = plain_call(row, target, sim, axes)
    assert found, "no plain call reaches the controller, to show that a refusal below is the value's"
    plain, plain_sent, carried = found
    good = plain.value(row.method, row.name, row.kind)

    codes = {}
    for what, number in NOT_FINITE.items():
        code, raised, went = outcome(row, target, sim, plain, first_float_replaced(good, number))
        if not carried and went == plain_sent:
            continue
        assert went == [], "%s was sent: %r" % (what, went)
        assert raised is None and code in REFUSAL_CODES, (what, code, raised)
        codes[what] = code
    assert len(set(codes.values())) <= 1, "NaN and the infinities are refused with different codes: %r" % codes

    short = per_axis_shortened(good, axes)
    if short is not None:
        code, raised, went = outcome(row, target, sim, plain, short)
        assert went == [], "a list one value short of the axes was sent: %r" % went
        assert isinstance(raised, TypeError) or (raised is None and code == 259), (code, raised)
