"""Methods of the robot templates and of the models' own classes against
the simulated controller: soft limits, frame calibration, the real-time
state stream, collision detection and singularity avoidance."""

import datetime
import math
import sys
import time

import pytest

import tanduSDK_python as t
from conftest import connected_robot
from waiting import STALL_DEADLINE, wait_until

DBL_MAX = sys.float_info.max


@pytest.fixture(scope="module")
def cobot_sim(model_sims):
    return model_sims("VelmoRobot")


@pytest.fixture(scope="module")
def cobot(cobot_sim):
    yield from connected_robot(t.VelmoRobot, cobot_sim.address, cobot_sim.address)


@pytest.fixture(scope="module")
def industrial_sim(model_sims):
    return model_sims("StandardRobot")


@pytest.fixture(scope="module")
def industrial(industrial_sim):
    yield from connected_robot(t.StandardRobot, industrial_sim.address)


def test_set_soft_limit_sends_the_table_or_keeps_the_values(cobot_sim, cobot, ec):
    table = [[-1.0 - i, 1.0 + i] for i in range(6)]
    cobot.setSoftLimit(False, ec, table)
    assert ec["ec"] == 0
    sent = cobot_sim.last_payload("safety.soft_limit")
    assert sent == {"enable": False, "lower": [p[0] for p in table], "upper": [p[1] for p in table]}

    # Without limits, or with DBL_MAX as the first lower bound, only the switch.
    cobot.setSoftLimit(True, ec)
    assert cobot_sim.last_payload("safety.soft_limit") == {"enable": True, "lower": [], "upper": []}
    cobot.setSoftLimit(True, ec, [[DBL_MAX, 1.0]] + [[0.0, 1.0]] * 5)
    assert cobot_sim.last_payload("safety.soft_limit") == {"enable": True, "lower": [], "upper": []}

    box = t.PyTypeVectorArrayDouble2()
    assert cobot.getSoftLimit(box, ec) is True and ec["ec"] == 0
    assert box.content() == table
    # A tuple of tuples of ints is a table too; a second read appends.
    # A bound that is not a number never reaches the controller.
    cobot_sim.clear_requests()
    cobot.setSoftLimit(True, ec, [[-1.0, math.nan]] * 6)
    assert ec["ec"] == 259 and not cobot_sim.requests("safety.soft_limit")
    cobot.setSoftLimit(True, ec, tuple((-2, 2) for _ in range(6)))
    assert cobot.getSoftLimit(box, ec) is True
    assert box.content() == table + [[-2.0, 2.0]] * 6


@pytest.mark.parametrize(
    "limits",
    [[[-1.0, 1.0]] * 5, [[-1.0, 1.0]] * 7, [[-1.0, 1.0, 2.0]] + [[-1.0, 1.0]] * 5, "limits"],
)
def test_set_soft_limit_refuses_tables_of_another_shape(cobot_sim, cobot, limits):
    cobot_sim.clear_requests()
    ec = {"kept": True}
    with pytest.raises(TypeError):
        cobot.setSoftLimit(True, ec, limits)
    assert ec == {"kept": True} and not cobot_sim.requests("safety.soft_limit")


def test_get_soft_limit_box_rules():
    robot = t.Robot_T_Industrial_3()
    with pytest.raises(TypeError):
        robot.getSoftLimit([], {})
    ec = {"kept": True}
    with pytest.raises(TypeError):  # None is no box: the binding tries the next overload
        robot.getSoftLimit(None, ec)
    assert ec == {"kept": True}
    # Unconnected: the failure reaches ec, and the box gains zeroed pairs.
    box = t.PyTypeVectorArrayDouble2([[9.0, 9.0]])
    assert robot.getSoftLimit(box, ec) is False
    assert ec["ec"] == 256 and box.content() == [[9.0, 9.0]] + [[0.0, 0.0]] * 3


def test_calibrate_frame(industrial_sim, industrial, ec):
    points = [[0.1 * (i + 1)] * 6 for i in range(3)]
    result = industrial.calibrateFrame(t.FrameType.tool, points, True, ec)
    assert ec["ec"] == 0
    sent = industrial_sim.last_payload("utils.calibrate_frame")
    assert sent == {"type": "tool", "points": points, "held": True, "aux": [0.0, 0.0, 0.0]}
    assert result.errors == pytest.approx([0.0001, 0.0002, 0.0004])

    industrial.calibrateFrame(t.FrameType.base, [[0.1 * i] * 6 for i in range(6)], False, ec, [1.0, 2.0, 3.0])
    assert ec["ec"] == 0 and industrial_sim.last_payload("utils.calibrate_frame")["aux"] == [1.0, 2.0, 3.0]

    # A count the library refuses: nothing sent, a zero result.
    industrial_sim.clear_requests()
    for bad in ([[0.0] * 6] * 7, []):
        result = industrial.calibrateFrame(t.FrameType.base, bad, False, ec)
        assert ec["ec"] == 259 and result.errors == [0.0, 0.0, 0.0]
    assert not industrial_sim.requests("utils.calibrate_frame")


@pytest.mark.parametrize("points", ["points", [[0.0] * 7] * 3, [[0.0] * 5] * 3])
def test_calibrate_frame_refuses_points_of_another_shape(industrial, points):
    with pytest.raises(TypeError):
        industrial.calibrateFrame(t.FrameType.tool, points, True, {})


def test_state_stream_delivers_the_fields_the_controller_sends(cobot_sim, cobot, ec):
    with pytest.raises(TypeError):
        cobot.startReceiveRobotState(1, ["q_m"])
    with pytest.raises(TypeError):
        cobot.startReceiveRobotState(interval=datetime.timedelta(milliseconds=1), fields=["q_m"])
    cobot.startReceiveRobotState(datetime.timedelta(milliseconds=4), ["q_m", "dq_m"])
    try:
        assert cobot_sim.last_payload("eci.pub.start") == 4
        assert set(cobot_sim.last_payload("eci.fields.out")) >= {"q_m", "dq_m"}
        stamps = []
        for _ in range(2):
            assert cobot.updateRobotState(datetime.timedelta(seconds=STALL_DEADLINE)) > 0
            stamp = t.PyTypeUInt64()
            assert cobot.getStateData("ts", stamp) == 0
            stamps.append(stamp.content())
        assert 0 < stamps[0] < stamps[1]
        # The simulated robot stands still at its starting joints, six for a
        # 6-axis robot.
        for field, expected in (("q_m", [0.1, 0.2, 0.3, 0.4, 0.5, 0.6]), ("dq_m", [0.0] * 6)):
            joints = t.PyTypeVectorDouble([1.0])
            assert cobot.getStateData(field, joints, 6) == 0 and joints.content() == expected
    finally:
        cobot.stopReceiveRobotState()


def joints_read(robot, axes):
    """The joints of the packet updateRobotState decoded last, and its stamp."""
    joints, stamp = t.PyTypeVectorDouble([0.0]), t.PyTypeUInt64()
    assert robot.getStateData("q_m", joints, axes) == 0 and robot.getStateData("ts", stamp) == 0
    return joints.content(), stamp.content()


def move_to(robot, joints, ec):
    """Moves the arm to `joints` and waits until the controller reports it
    there (over the command channel, not the stream)."""
    robot.moveReset(ec)
    robot.moveAppend(t.MoveAbsJCommand(t.JointPosition(joints)), t.PyString(), ec)
    assert ec["ec"] == 0, ec
    robot.moveStart(ec)
    assert ec["ec"] == 0, ec
    assert wait_until(lambda: all(abs(a - b) < 1e-6 for a, b in zip(robot.jointPos({}), joints)))


def test_the_stream_is_read_in_arrival_order_and_a_reader_that_keeps_up_reads_the_arm_now(cobot, ec):
    start, target = [0.1, 0.2, 0.3, 0.4, 0.5, 0.6], [0.3, 0.4, 0.5, 0.6, 0.7, 0.8]
    cobot.setMotionControlMode(t.MotionControlMode.NrtCommandMode, ec)
    cobot.setPowerState(True, ec)
    wait = datetime.timedelta(seconds=STALL_DEADLINE)
    cobot.startReceiveRobotState(datetime.timedelta(milliseconds=1), ["q_m"])
    try:
        assert cobot.updateRobotState(wait) > 0
        before, first_stamp = joints_read(cobot, 6)
        move_to(cobot, target, ec)

        # A reader slower than the stream: the next packet is the one that
        # came after the last read, from before the move ended.
        assert cobot.updateRobotState(wait) > 0
        older, older_stamp = joints_read(cobot, 6)
        assert older_stamp > first_stamp and older != target, (before, older)

        # A reader that keeps up takes every packet waiting, then the next
        # (on a machine too slow to keep up, it stops at the deadline, long
        # after the move ended).
        deadline = time.monotonic() + STALL_DEADLINE
        while cobot.updateRobotState(datetime.timedelta(0)) > 0 and time.monotonic() < deadline:
            pass
        assert cobot.updateRobotState(wait) > 0
        now, _ = joints_read(cobot, 6)
        assert all(abs(a - b) < 1e-6 for a, b in zip(now, target)), now
    finally:
        cobot.stopReceiveRobotState()
        move_to(cobot, start, ec)


def test_standard_robot_collision_detection(industrial_sim, industrial, ec):
    industrial.disableCollisionDetection(ec)
    industrial.enableCollisionDetection([0.5] * 6, 0.01, ec)
    assert ec["ec"] == 0
    assert industrial_sim.last_payload("safety.collision_detection") == {
        "enable": True,
        "action": {"behaviour": "stop1", "fallback": 0.01},
        "sensitivity": [0.5] * 6,
    }
    industrial.enableCollisionDetection([3.0] * 6, 0.0, ec)  # already on; values unchecked
    assert ec["ec"] == 264 and industrial_sim.last_payload("safety.collision_detection")["sensitivity"] == [3.0] * 6
    industrial.disableCollisionDetection(ec)
    assert ec["ec"] == 0 and industrial_sim.last_payload("safety.collision_detection") == {"enable": False}
    for wrong in ([0.5] * 5, [0.5] * 7):
        with pytest.raises(TypeError):
            industrial.enableCollisionDetection(wrong, 0.01, ec)


# (method, third argument, key, payload sent) for StandardRobot
SINGULARITY = [
    (t.AvoidSingularityMethod.lockAxis4, 123.0, "move.avoid_singularity", True),
    (t.AvoidSingularityMethod.wrist, math.pi / 2, "move.avoid_sing_wrist", {"enable": True, "threshold": 90.0}),
    (t.AvoidSingularityMethod.jointWay, 0.05, "move.avoid_sing_joint_way", {"enable": True, "threshold": 0.05}),
]


@pytest.mark.parametrize("method, third, key, payload", SINGULARITY)
def test_standard_robot_avoid_singularity(industrial_sim, industrial, ec, method, third, key, payload):
    industrial.setAvoidSingularity(method, True, threshold=third, ec=ec)
    assert ec["ec"] == 0 and industrial_sim.last_payload(key) == pytest.approx(payload)
    assert industrial.getAvoidSingularity(method, ec) is True and ec["ec"] == 0
    industrial.setAvoidSingularity(method, False, third, ec)
    assert industrial.getAvoidSingularity(method, ec) is False


def test_velmo_robot_avoid_singularity(cobot_sim, cobot, ec):
    cobot.setAvoidSingularity(t.AvoidSingularityMethod.wrist, True, limit=0.5, ec=ec)
    assert ec["ec"] == 0 and cobot.getAvoidSingularity(t.AvoidSingularityMethod.wrist, ec) is True
    cobot_sim.clear_requests()
    cobot.setAvoidSingularity(t.AvoidSingularityMethod.jointWay, True, 0.05, ec)
    assert ec["ec"] == 259
    assert cobot.getAvoidSingularity(t.AvoidSingularityMethod.jointWay, ec) is False and ec["ec"] == 259
    assert not cobot_sim.requests("move.avoid_sing_joint_way")


@pytest.mark.parametrize(
    "call",
    [
        lambda r: r.setAvoidSingularity(t.AvoidSingularityMethod.wrist, True, threshold=0.5, ec={}),
        lambda r: r.setAvoidSingularity(1, True, 0.5, {}),
        lambda r: r.getAvoidSingularity(t.AvoidSingularityMethod.wrist, None),
    ],
)
def test_velmo_robot_avoid_singularity_argument_rules(cobot, call):
    with pytest.raises(TypeError):
        call(cobot)


def test_standard_robot_keyword_is_threshold(industrial):
    with pytest.raises(TypeError):
        industrial.setAvoidSingularity(t.AvoidSingularityMethod.wrist, True, limit=0.5, ec={})
