"""A controller's refusal is never a success: every call that sends the
controller a command or a setting, and is refused, reports a failure (its ec
is not 0, or it raises). The table is every overload of every public method
of every robot class and of the objects the robots hand out, read from the
module itself (bound_methods.py), against a simulated controller that
refuses every command and set with one code; a method added later joins it
by itself. The calls only C++ has are in the C++ tables
(tests/robot/robot_refusals_test.cpp, tests/rt/rt_refusals_test.cpp), and
every method of the public headers that reports in an error code is in one
of the tables."""

import pathlib
import re
import types

import pytest

import tanduSDK_python as t
from cpp_sources import parameter_types
from test_lifecycle_rule import attempt, connect, every_call, robot_classes

# What the simulated controller answers every command and set with: the
# code of a controller whose motors are off.
REFUSAL = -17

# Calls that end the robot's connection or make a new one: the table's
# other calls need it as it is. Their refusals are tested where they are
# described.
LIFECYCLE = {"connectToRobot", "disconnectFromRobot"}


# Requests a controller never answers, so that their call has no answer to
# report: the queue's waits ("move.wait"), which it only carries out.
NEVER_ANSWERED = {"move.wait"}


def method_of(label):
    """The method's name in a label "Class.method#overload"."""
    return label.split(".", 1)[1].split("#")[0]


def refused(sim, since):
    """The keys of the commands and sets since the request sequence number
    `since`: each was answered with REFUSAL."""
    sent = sim.call("requests", since=since)["requests"]
    return [
        r["key"] for r in sent
        if r["channel"] != "file" and r["verb"] in ("c", "s") and r["key"] not in NEVER_ANSWERED
    ]


@pytest.mark.parametrize("cls", robot_classes(), ids=lambda cls: cls.__name__)
def test_every_refused_request_is_reported(model_sims, cls):
    sim = model_sims(cls.__name__)
    robot = connect(cls, sim.address)
    try:
        ec = {}
        robot.setMotionControlMode(t.MotionControlMode.NrtCommandMode, ec)
        assert ec["ec"] == 0, ec
        calls = [(label, call) for label, call in every_call(robot) if method_of(label) not in LIFECYCLE]
        sim.refuse_every(REFUSAL)
        reported_success = []
        for label, call in calls:
            since = sim.call("requests")["next"]
            outcome = attempt(call)
            keys = refused(sim, since)
            if keys and outcome == 0:
                reported_success.append((label, keys))
        assert not reported_success, "\n".join("%s reported 0 after %s refused" % row for row in reported_success)
    finally:
        sim.refuse_every(None)
        robot.disconnectFromRobot({})


# Header methods that report in an error code and send no command or setting
# the controller could refuse (the tables would find nothing to check).
SEND_NOTHING_TO_REFUSE = {
    "reconnectNetwork": "connects the real-time channel again; sends no request",
    "getLaserOffset": "not offered by the controller: answers -259 without a request",
    "getStateList": "reads with one get, whose answer is the state, not a code",
    "resetMoveInfoWatch": "sends a watch, which the controller does not answer",
}

# The tables of the calls only C++ has, whose rows begin with the method's
# name as the header declares it: {"name", ...}.
REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
CPP_ONLY_TABLES = [
    REPOSITORY / "tests" / "robot" / "robot_refusals_test.cpp",
    REPOSITORY / "tests" / "rt" / "rt_refusals_test.cpp",
]


def module_method_names():
    """The names of the public methods of every class of the module and its
    submodules."""
    names, modules = set(), [t]
    while modules:
        module = modules.pop()
        for value in vars(module).values():
            if isinstance(value, types.ModuleType) and value.__name__.startswith(t.__name__):
                modules.append(value)
            elif isinstance(value, type):
                names.update(name for name in dir(value) if not name.startswith("_"))
    return names


def test_every_header_call_with_an_error_code_is_in_a_table():
    """Each method a public header declares with an `ec` parameter is bound
    in the module (and so in the table above), or in a C++ table of the
    calls only C++ has, or sends nothing the controller could refuse."""
    declared = {method for (method, parameter), kinds in parameter_types().items()
                if parameter == "ec" and any("error_code" in kind for kind in kinds)}
    in_cpp_tables = {name for table in CPP_ONLY_TABLES for name in re.findall(r'\{"(\w+)",', table.read_text())}
    missing = sorted(declared - module_method_names() - in_cpp_tables - set(SEND_NOTHING_TO_REFUSE))
    assert not missing, "in no table of refusals: %s" % missing
    # A name of a C++ row that no header declares is a row left behind by a
    # rename: the method it meant to hold would be in no table.
    undeclared = sorted(in_cpp_tables - declared)
    assert not undeclared, "rows of the C++ tables naming no method with an error code: %s" % undeclared
