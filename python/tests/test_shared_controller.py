"""What a program sees of its moves on a simulated controller that another
program shares, and of the robot's state after real-time control."""

import threading

import pytest

import tanduSDK_python as t
from waiting import STALL_DEADLINE


@pytest.fixture(scope="module")
def sim(model_sims):
    return model_sims("VelmoRobot")


@pytest.fixture
def programs(sim):
    """Two robots on the one controller, as two programs hold them, each in
    non-real-time command mode and powered."""
    robots = []
    for _ in range(2):
        robot = t.VelmoRobot(sim.address, "")
        ec = {}
        robot.setMotionControlMode(t.MotionControlMode.NrtCommandMode, ec)
        assert ec["ec"] == 0, ec
        robot.setPowerState(True, ec)
        assert ec["ec"] == 0, ec
        robots.append(robot)
    yield robots
    for robot in robots:
        robot.disconnectFromRobot({})


class Ends:
    """The first report that ends each command (reached or failed) through
    `moveExecution`."""

    def __init__(self):
        self._ends = {}
        self._arrived = threading.Condition()

    def __call__(self, info):
        if info["reachTarget"] or info["error"]["ec"] != 0:
            with self._arrived:
                self._ends.setdefault(info["cmdID"], (info["reachTarget"], info["error"]["ec"]))
                self._arrived.notify_all()

    def wait(self, cmd_id):
        with self._arrived:
            self._arrived.wait_for(lambda: cmd_id in self._ends, STALL_DEADLINE)
            return self._ends.get(cmd_id)


# Who queues the move past a joint's range among the program's five.
@pytest.mark.parametrize("failing_by", ["this program", "another program"])
def test_every_move_the_queue_drops_is_answered(programs, failing_by):
    robot, other = programs
    ends, ec = Ends(), {}
    robot.setEventWatcher(t.Event.moveExecution, ends, ec)
    assert ec["ec"] == 0, ec
    home = robot.jointPos(ec)
    targets = [[home[0] + 0.02 * k] + home[1:] for k in range(1, 6)]
    ids = []

    def append(by, joints):
        box = t.PyString()
        by.moveAppend(t.MoveAbsJCommand(t.JointPosition(joints)), box, ec)
        assert ec["ec"] == 0, ec
        return box.content()

    robot.stop(ec)
    ids += [append(robot, targets[0]), append(robot, targets[1])]
    past_range = list(targets[1])
    past_range[1] = 4.0
    failing = append(robot if failing_by == "this program" else other, past_range)
    if failing_by == "this program":
        ids.append(failing)
    ids += [append(robot, joints) for joints in targets[2:]]
    robot.moveStart(ec)
    assert ec["ec"] == 0, ec

    reached = [ends.wait(cmd_id) for cmd_id in ids]
    assert reached[:2] == [(True, 0), (True, 0)]
    assert reached[2:] == [(False, -34)] * (len(ids) - 2), list(zip(ids, reached))
    assert robot.jointPos(ec) == targets[1]
    robot.setNoneEventWatcher(t.Event.moveExecution, {})
    robot.moveReset(ec)


def test_hand_guiding_shows_after_real_time_control(programs):
    robot = programs[0]
    ec = {}
    robot.enableDrag(t.DragParameterSpace.cartesianSpace, t.DragParameterType.freely, ec)
    assert ec["ec"] == 0, ec
    # Real-time control: the library's mode 3, which the module's enum does
    # not name.
    robot.setMotionControlMode(t.MotionControlMode(3), ec)
    assert ec["ec"] == 0, ec
    robot.setMotionControlMode(t.MotionControlMode.NrtCommandMode, ec)
    assert ec["ec"] == 0, ec
    assert robot.operationState(ec) == t.OperationState.drag
    robot.disableDrag(ec)
    assert ec["ec"] == 0, ec
    assert robot.operationState(ec) == t.OperationState.idle
