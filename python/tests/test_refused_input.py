"""What cannot be right is refused through the module as through the library:
joint values that do not fill the robot's axes, an axis index naming no axis,
a number that is not finite or lies outside the range its call or field
documents, an enum value the enum does not name. Each refusal reports its
code and leaves the controller unasked; the ends of every range go out."""

import math

import pytest

import tanduSDK_python as t
from bound_methods import overloads
from test_lifecycle_rule import robot_classes
from waiting import wait_until

aw = t.arcwelding
AXES = 7  # the module's simulated controller is a 7-axis collaborative arm


def pose(x=0.4):
    return t.CartesianPosition([x, 0.0, 0.5, 3.14, 0.0, 3.14])


def joints(count):
    return [0.1] * count


def joint_move(joint_speed):
    move = t.MoveAbsJCommand(t.JointPosition(joints(AXES)))
    move.jointSpeed = joint_speed
    return move


def pose_move(joint_speed):
    move = t.MoveJCommand(pose())
    move.jointSpeed = joint_speed
    return move


def pulsed(period_width, pulse_time):
    return t.PulseLCommand(pose(), "DO0_0", period_width, pulse_time)


def pendulum(frequency, left, right):
    return aw.WMoveLPendulumCommand(pose(0.3), pose(), pose(0.5), 20, frequency, left, right)


def append(make):
    return lambda r, ec: r.moveAppend(make(), t.PyString(), ec)


def jog(space, rate, step, index):
    return lambda r, ec: r.startJog(space, rate, step, index, True, ec)


def chain(start):
    return lambda r, ec: r.checkPath(start, [pose(), pose(0.5)], [], ec)


def line(start):
    return lambda r, ec: r.checkPath(pose(), start, pose(0.5), ec)


def arc(start, angle=0.0):
    return lambda r, ec: r.checkPath(pose(), start, pose(0.45), pose(0.5), ec, angle=angle)


# Each form of the path check: the controller chooses the start's joints
# when none are given.
PATH_CHECKS = {"line": line, "chain": chain, "arc": arc, "full circle": lambda start: arc(start, angle=6.28)}


J, W = t.JogOptSpace.jointSpace, t.JogOptSpace.world
NAN, INF = math.nan, math.inf

# (what, call, code)
REFUSED = [
    # joint values and axis indices of a 7-axis robot
    ("jog joint 7", jog(J, 0.5, 1.0, AXES), 258),
    ("jog joint 99", jog(J, 0.5, 1.0, 99), 258),
    *(("%s check from %d joints" % (form, count), check(joints(count)), 259)
      for form, check in PATH_CHECKS.items() for count in (1, AXES - 1)),
    # numbers that are not finite
    ("jog rate NaN", jog(W, NAN, 1.0, 0), 259),
    ("jog step infinite", jog(W, 0.5, INF, 0), 259),
    ("project rate NaN", lambda r, ec: r.setProjectRunningOpt(NAN, False, ec), 259),
    # numbers outside a documented range
    ("jog rate 1.5", jog(W, 1.5, 1.0, 0), 258),
    ("project rate 1.5", lambda r, ec: r.setProjectRunningOpt(1.5, False, ec), 258),
    ("default speed -5", lambda r, ec: r.setDefaultSpeed(-5, ec), 259),
    ("default zone -5", lambda r, ec: r.setDefaultZone(-5, ec), 259),
    ("absolute joint move at 5 times the joint speed", append(lambda: joint_move(5)), 259),
    ("joint move at 7 times the joint speed", append(lambda: pose_move(7)), 259),
    ("joint moves executed at once", lambda r, ec: r.executeCommand([pose_move(1.5)], ec), 259),
    ("pulse period width 0", append(lambda: pulsed(0, 0.1)), 259),
    ("pulse time 50", append(lambda: pulsed(5, 50)), 259),
    ("pulsed lines in a list", append(lambda: [pulsed(5, 0.1), pulsed(5, 50)]), 259),
    ("pendulum at 50 Hz", append(lambda: pendulum(50, 0, 0)), 259),
    ("pendulum dwell -1 ms left", append(lambda: pendulum(1, -1, 0)), 259),
    ("pendulum dwell -1 ms right", append(lambda: pendulum(1, 0, -1)), 259),
    ("queued wire feed of -3 s", append(lambda: aw.FeedOnWireCommand(-3)), 259),
    ("queued wire feed of 0.05 s", append(lambda: aw.FeedOnWireCommand(0.05)), 259),
    ("queued wire retract of -3 s", append(lambda: aw.FeedBackWireCommand(-3)), 259),
    ("wire feed of 0.05 s", lambda r, ec: r.arcwelding().feedOnWire(0.05, True, ec), 259),
    # enum values the enum does not name
    ("log level 7", lambda r, ec: r.queryControllerLog(3, {t.LogInfoLevel.warning, t.LogInfoLevel(7)}, ec), 259),
]

# (what, request that must reach the controller, call)
SENT = [
    ("jog joint 6", "move.jog", jog(J, 0.5, 1.0, AXES - 1)),
    ("line check from 7 joints", "move.path.check", line(joints(AXES))),
    ("chain check from 8 values", "move.path.check", chain(joints(8))),
    ("default speed 0", "move.default_speed", lambda r, ec: r.setDefaultSpeed(0, ec)),
    ("default zone 0", "move.default_zone", lambda r, ec: r.setDefaultZone(0, ec)),
    ("joint speed 1", "move.j", append(lambda: joint_move(1))),
    ("joint speed 0", "move.jc", append(lambda: pose_move(0))),
    ("shortest pulse", "move.pulse.l", append(lambda: pulsed(0.01, 0.002))),
    ("longest pulse", "move.pulse.l", append(lambda: pulsed(10000, 10))),
    ("fastest pendulum", "arc_weld_sdk.wmovelpendulum", append(lambda: pendulum(5, 10000, 10000))),
    ("shortest queued wire feed", "arc_weld_sdk.wire_feed", append(lambda: aw.FeedOnWireCommand(0.1))),
    ("every log level", "user_log.query",
     lambda r, ec: r.queryControllerLog(3, {t.LogInfoLevel.info, t.LogInfoLevel.warning, t.LogInfoLevel.error}, ec)),
]

# The motion queue's watch of the controller's feedback goes out on its own
# thread, whenever it may.
UNRELATED = {"move.last_error_with_setting"}


def sent(sim):
    return [r["key"] for r in sim.requests() if r["key"] not in UNRELATED]


@pytest.fixture(autouse=True)
def fresh_queue(sim, robot):
    robot.moveReset({})
    sim.clear_requests()
    yield
    robot.stop({})
    robot.moveReset({})


@pytest.mark.parametrize("what,call,code", REFUSED, ids=[row[0] for row in REFUSED])
def test_what_cannot_be_right_is_refused_and_nothing_is_sent(sim, robot, what, call, code):
    ec = {}
    call(robot, ec)
    assert ec["ec"] == code, ec
    assert sent(sim) == []


@pytest.mark.parametrize("what,key,call", SENT, ids=[row[0] for row in SENT])
def test_the_ends_of_every_range_are_sent(sim, robot, what, key, call):
    ec = {}
    call(robot, ec)
    assert ec["ec"] == 0, ec
    assert wait_until(lambda: sim.requests(key))


@pytest.mark.parametrize("form", PATH_CHECKS)
def test_a_path_check_without_start_joints_leaves_them_to_the_controller(sim, robot, form):
    ec = {}
    PATH_CHECKS[form]([])(robot, ec)
    assert ec["ec"] == 0, ec
    requests = sim.requests("move.path.check")
    assert len(requests) == 1, requests
    assert requests[0]["payload"]["point0"]["near"] == []


NOT_AN_IP = "not-an-ip"


def local_address_forms():
    """(label, call taking the controller's address) of every constructor and
    connectToRobot of every robot class that takes a local address, read
    from the module."""
    forms = []
    for cls in robot_classes():
        for method, call in (
            ("__init__", lambda cls, address: cls(address, NOT_AN_IP)),
            ("connectToRobot", lambda cls, address: cls().connectToRobot(address, NOT_AN_IP)),
        ):
            if any(name == "localIP" for form in overloads(getattr(cls, method)) for name, _, _ in form):
                forms.append(("%s.%s" % (cls.__name__, method), cls, call))
    return forms


LOCAL_ADDRESS_FORMS = local_address_forms()


@pytest.mark.parametrize("label,cls,call", LOCAL_ADDRESS_FORMS, ids=[form[0] for form in LOCAL_ADDRESS_FORMS])
def test_a_local_address_that_is_no_ip_address_is_refused_before_anything_carries_it(model_sims, label, cls, call):
    sim = model_sims(cls.__name__)
    since = sim.call("requests")["next"]
    with pytest.raises(RuntimeError, match=NOT_AN_IP):
        call(cls, sim.address)
    assert sim.call("requests", key="eci.ip", since=since)["requests"] == []
