"""Queued and executed motion through BaseRobot, followed by the
move-execution callback under the command id written into the box."""

import threading

import pytest

import tanduSDK_python as t
from waiting import STALL_DEADLINE

KEY = t.EventInfoKey.MoveExecution


def _absj():
    return t.MoveAbsJCommand(t.JointPosition([0.1] * 7))


def _line():
    return t.MoveLCommand(t.CartesianPosition([0.5, 0.0, 0.5, 3.14, 0.0, 3.14]))


def _pulse():
    return t.PulseLCommand(t.CartesianPosition([0.5, 0.0, 0.5, 3.14, 0.0, 3.14]), "DO0_0", 0.5, 0.1)


def _arc():
    p = t.CartesianPosition([0.5, 0.0, 0.5, 3.14, 0.0, 3.14])
    return t.MoveCCommand(p, p)


def _circle():
    p = t.CartesianPosition([0.5, 0.0, 0.5, 3.14, 0.0, 3.14])
    return t.MoveCFCommand(p, p, 1.0)


@pytest.fixture
def feedback(robot):
    """Move-execution infos by command id, and an event set on each."""
    seen = {}
    arrived = threading.Condition()

    def on_move(info):
        with arrived:
            seen.setdefault(info[KEY.ID], []).append(info)
            arrived.notify_all()

    ec = {}
    robot.setEventWatcher(t.Event.moveExecution, on_move, ec)
    assert ec["ec"] == 0, ec

    def wait_reached(cmd_id, timeout=STALL_DEADLINE):
        with arrived:
            return arrived.wait_for(lambda: any(i["reachTarget"] for i in seen.get(cmd_id, [])), timeout)

    yield wait_reached
    robot.setNoneEventWatcher(t.Event.moveExecution, {})


# commands given -> id prefix (the command's own class, even when it derives
# from another command class)
APPENDS = [
    (_absj, "absj#"),
    (_line, "l#"),
    (_pulse, "pulsel#"),
    (_circle, "cf#"),
    (_arc, "c#"),
    (lambda: [_absj(), _absj()], "absj#"),
    (lambda: (_pulse(), _pulse()), "pulsel#"),
    (lambda: [_line(), _pulse()], "l#"),
    (lambda: [_arc(), _circle()], "c#"),
    (lambda: t.MoveWaitCommand(0.01), "wait#"),
]


@pytest.mark.parametrize("make,prefix", APPENDS)
def test_append_reaches_the_commands_own_form(robot, make, prefix):
    box, ec = t.PyString("old"), {}
    robot.moveAppend(make(), box, ec)
    assert ec["ec"] == 0, ec
    assert box.content().startswith(prefix) and box.content()[len(prefix):].isdigit()
    robot.moveReset({})


def test_append_runs_and_reports_under_the_id(robot, feedback):
    box, ec = t.PyString(), {}
    robot.moveReset(ec)
    robot.moveAppend([_absj(), _absj()], box, ec)
    assert ec["ec"] == 0, ec
    robot.moveStart(ec)
    assert ec["ec"] == 0, ec
    assert feedback(box.content())


@pytest.mark.parametrize("cmds,code", [([], 259), ([_absj()] * 101, 259)])
def test_list_limits(robot, cmds, code):
    box, ec = t.PyString("kept"), {}
    robot.moveAppend(cmds, box, ec)
    assert ec["ec"] == code and box.content() == "kept"
    robot.executeCommand(cmds, ec)
    assert ec["ec"] == code


def test_execute_command_sends_the_list_at_once(sim, robot):
    sim.clear_requests()
    ec = {}
    robot.executeCommand((_circle(), _circle()), ec)
    assert ec["ec"] == 0, ec
    keys = [r["key"] for r in sim.requests()]
    assert "move.cf" in keys and "move.continue" in keys
    with pytest.raises(TypeError):
        robot.executeCommand([t.MoveJCommand(t.JointPosition([0.0] * 7)), _line()], ec)
    robot.moveReset({})


def test_keyword_selects_the_single_forms(robot):
    box, ec = t.PyString(), {}
    robot.moveAppend(cmd=_pulse(), cmdID=box, ec=ec)
    assert ec["ec"] == 0 and box.content().startswith("pulsel#")
    with pytest.raises(TypeError):
        robot.moveAppend(cmds=_line(), cmdID=box, ec=ec)
    robot.moveReset({})


def test_other_modes_refuse_queueing(robot):
    ec = {}
    robot.setMotionControlMode(t.MotionControlMode.NrtQLTask, ec)
    assert ec["ec"] == 0, ec
    box = t.PyString("kept")
    robot.moveAppend(_absj(), box, ec)
    assert ec["ec"] == 262 and box.content() == "kept"
    robot.setMotionControlMode(t.MotionControlMode.NrtCommandMode, ec)
    assert ec["ec"] == 0


def test_jog_and_speed_settings(sim, robot):
    ec = {}
    robot.setDefaultSpeed(120, ec)
    assert ec["ec"] == 0
    robot.startJog(t.JogOptSpace.jointSpace, 0.5, 2.0, 6, False, ec)
    assert ec["ec"] == 0
    robot.stop(ec)
    robot.startJog(t.JogOptSpace.world, 2.0, 1.0, 0, True, ec)
    assert ec["ec"] == 258
    acc, jerk = t.PyTypeDouble(), t.PyTypeDouble()
    robot.adjustAcceleration(0.8, 1.2, ec)
    robot.getAcceleration(acc, jerk, ec)
    assert ec["ec"] == 0 and (acc.content(), jerk.content()) == pytest.approx((0.8, 1.2))
    same = t.PyTypeDouble()
    robot.getAcceleration(same, same, ec)
    assert same.content() == pytest.approx(1.2)
