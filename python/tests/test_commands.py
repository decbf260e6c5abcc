import datetime
import gc
import weakref

import pytest

import tanduSDK_python as t

ZERO16 = [0.0] * 16
SIX = [0.1, 0.2, 0.3, 0.0, 0.0, 3.14]
MATRIX = [float(i) for i in range(16)]


def point(x=0.0):
    return t.CartesianPosition([x, 0.2, 0.3, 0.0, 0.0, 0.0])


def test_nrt_command_forms():
    default = t.NrtCommand()
    assert (default.speed, default.zone, default.customInfo) == (-1, -1, "")
    command = t.NrtCommand(zone=5, speed=100)
    assert (command.speed, command.zone) == (100, 5)
    for args in ((1,), (1.5, 2), (2**31, 0)):
        with pytest.raises(TypeError):
            t.NrtCommand(*args)
    command.customInfo = "焊缝1"
    assert command.customInfo == "焊缝1"
    with pytest.raises(TypeError):
        command.speed = 1.5
    assert command.speed == 100
    with pytest.raises(AttributeError):
        command.sped = 1


def test_move_abs_j_forms():
    from_list = t.MoveAbsJCommand([0.1] * 6)
    assert (from_list.speed, from_list.zone, from_list.jointSpeed) == (-1, -1, -1.0)
    assert from_list.target.joints == [0.1] * 6 and from_list.target.external == []
    assert t.MoveAbsJCommand([]).target.joints == []
    joints = t.JointPosition([1, 2])
    command = t.MoveAbsJCommand(target=joints, speed=50, zone=2)
    joints.joints = [3.0]
    assert command.target.joints == [1.0, 2.0] and (command.speed, command.zone) == (50, 2)
    command.jointSpeed = 1
    assert command.jointSpeed == 1.0
    with pytest.raises(TypeError):
        t.MoveAbsJCommand()
    with pytest.raises(TypeError):
        t.MoveAbsJCommand(t.Torque(2))


# (constructor arguments, trans, rpy, pos)
CARTESIAN_FORMS = [
    ((SIX, 200, 10), SIX[:3], SIX[3:], ZERO16),
    (((1, 2, 3, 4, 5, 6),), [1.0, 2.0, 3.0], [4.0, 5.0, 6.0], ZERO16),
    ((MATRIX,), [0.0] * 3, [0.0] * 3, MATRIX),
]


@pytest.mark.parametrize("cls", [t.MoveJCommand, t.MoveLCommand])
@pytest.mark.parametrize("args, trans, rpy, pos", CARTESIAN_FORMS)
def test_cartesian_target_from_lists(cls, args, trans, rpy, pos):
    command = cls(*args)
    assert (command.target.trans, command.target.rpy, command.target.pos) == (trans, rpy, pos)
    assert (command.speed, command.zone) == ((args + (-1, -1))[1], (args + (-1, -1, -1))[2])


@pytest.mark.parametrize("cls", [t.MoveJCommand, t.MoveLCommand])
def test_cartesian_target_keywords_and_counts(cls):
    assert cls(values=SIX).target.trans == cls(frame=SIX).target.trans == SIX[:3]
    assert cls(matrix=MATRIX, zone=3).zone == 3
    # Either language: the first robot made in this process chose one.
    with pytest.raises(RuntimeError, match="位姿初始化接收6或16个参数|should be 6 or 16"):
        cls([0.0] * 7)
    with pytest.raises(RuntimeError):
        cls(values=[0.0] * 3)
    for args, kwargs in (((), {}), ((point(), 1.5), {}), ((), {"frame": [0.0] * 7}), ((), {"matrix": SIX}),
                         ((t.Frame(),), {}), ((point(),), {"sped": 1})):
        with pytest.raises(TypeError):
            cls(*args, **kwargs)


def test_move_l_defaults_copy_and_views():
    target = point(0.5)
    command = t.MoveLCommand(target)
    assert command.offset.type == t.CartesianPositionOffsetType.none and command.offset.frame.pos == ZERO16
    assert command.rotSpeed == -1.0
    target.trans = [9, 9, 9]
    assert command.target.trans == [0.5, 0.2, 0.3]

    view = command.target
    view.elbow = 1.2
    assert command.target.elbow == 1.2
    command.offset.type = t.CartesianPositionOffsetType.relTool
    assert command.offset.type == t.CartesianPositionOffsetType.relTool

    owner = weakref.ref(command)
    del command
    gc.collect()
    assert owner() is not None and view.elbow == 1.2

    move_j = t.MoveJCommand(point(), 10, 1)
    assert move_j.jointSpeed == -1.0 and move_j.offset.type == t.CartesianPositionOffsetType.none


def test_pulse_l():
    command = t.PulseLCommand(point(), "DO0_0", 20.0, 0.01)
    assert (command.signalName, command.periodWidth, command.pulseTime) == ("DO0_0", 20.0, 0.01)
    assert (command.speed, command.zone, command.rotSpeed) == (-1, -1, -1.0)
    assert command.offset.type == t.CartesianPositionOffsetType.none
    assert isinstance(command, t.MoveLCommand) and isinstance(command, t.NrtCommand)
    unchecked = t.PulseLCommand(target=point(), signal_do_name="DO1", period_width=0.0, pulse_time=100.0,
                                speed=30, zone=4)
    assert (unchecked.periodWidth, unchecked.pulseTime, unchecked.speed, unchecked.zone) == (0.0, 100.0, 30, 4)
    for args, kwargs in (((), {}), ((SIX, "DO0", 1.0, 1.0), {}),
                         ((point(),), {"signalName": "DO0", "periodWidth": 1.0, "pulseTime": 1.0})):
        with pytest.raises(TypeError):
            t.PulseLCommand(*args, **kwargs)


def test_move_c_and_cf():
    command = t.MoveCCommand(point(1.0), point(2.0))
    assert (command.speed, command.zone, command.customInfo, command.rotSpeed) == (-1, -1, "", -1.0)
    assert command.targetOffset.type == t.CartesianPositionOffsetType.none and command.auxOffset.frame.pos == ZERO16
    assert (command.target.trans[0], command.aux.trans[0]) == (1.0, 2.0)

    circle = t.MoveCFCommand(point(1.0), point(2.0), 3.14, zone=5)
    assert (circle.angle, circle.rotType, circle.zone, circle.speed) == (3.14, t.MoveCFCommandRotType.constPose, 5, -1)
    assert circle.rotSpeed == -1.0 and circle.auxOffset.type == t.CartesianPositionOffsetType.none
    assert isinstance(circle, t.MoveCCommand) and isinstance(circle, t.NrtCommand)
    rot = circle.rotType
    circle.rotType = t.MoveCFCommandRotType.fixedAxis
    assert rot == t.MoveCFCommandRotType.fixedAxis
    circle.angle = 2
    assert circle.angle == 2.0
    for args in ((point(), point()), (point(), t.Frame(), 1.0), (point(), None, 1.0)):
        with pytest.raises(TypeError):
            t.MoveCFCommand(*args)
    with pytest.raises(TypeError):
        circle.rotType = 1


def test_move_sp():
    positional = t.MoveSPCommand(point(), 0.05, 0.01, 6.28, True)
    keywords = t.MoveSPCommand(target=point(), r0=0.05, rStep=0.01, angle=6.28, dir=True)
    for command in (positional, keywords):
        assert (command.radius, command.radius_step, command.angle, command.direction) == (0.05, 0.01, 6.28, True)
        assert (command.speed, command.zone) == (-1, 0)
    with pytest.raises(TypeError):
        t.MoveSPCommand(point(), 0.05, 0.01, 6.28, True, 10, 5)
    with pytest.raises(TypeError):
        t.MoveSPCommand(target=point(), radius=0.05, rStep=0.01, angle=6.28, dir=True)
    positional.zone = 5
    assert positional.zone == 5
    with pytest.raises(AttributeError):
        positional.radiusStep = 1.0


NS_PER_DAY = 86_400_000_000_000

# (duration argument, timedelta read back)
DURATIONS = [
    (datetime.timedelta(milliseconds=500), datetime.timedelta(milliseconds=500)),
    (0.25, datetime.timedelta(milliseconds=250)),
    (1.5e-6, datetime.timedelta(microseconds=1)),
    (datetime.timedelta(days=1, seconds=1), datetime.timedelta(days=1, seconds=1)),
    (datetime.timedelta(microseconds=-1), datetime.timedelta(microseconds=-1)),
    (datetime.timedelta(days=-3, seconds=5, microseconds=7), datetime.timedelta(days=-3, seconds=5, microseconds=7)),
    (-0.5, datetime.timedelta(milliseconds=-500)),
    (datetime.timedelta(days=106_751), datetime.timedelta(days=106_751)),
]


@pytest.mark.parametrize("value, expected", DURATIONS)
def test_move_wait_durations(value, expected):
    command = t.MoveWaitCommand(value)
    assert command.duration_ == expected and (command.speed, command.zone) == (-1, -1)
    command.duration_ = value
    assert command.duration_ == expected
    assert t.MoveWaitCommand(duration=value).duration_ == expected


class Days(datetime.timedelta):
    pass


def test_move_wait_accepts_timedelta_subclass():
    assert t.MoveWaitCommand(Days(seconds=2)).duration_ == datetime.timedelta(seconds=2)


@pytest.mark.parametrize(
    "value, error",
    [
        (1, TypeError),
        ("1", TypeError),
        (None, TypeError),
        (datetime.timedelta(days=106_752), OverflowError),
        (datetime.timedelta.max, OverflowError),
        (datetime.timedelta.min, OverflowError),
        (9.3e9, OverflowError),
        (-9.3e9, OverflowError),
        (float("inf"), OverflowError),
        (float("nan"), ValueError),
    ],
)
def test_move_wait_refuses(value, error):
    with pytest.raises(error):
        t.MoveWaitCommand(value)
    command = t.MoveWaitCommand(0.001)
    with pytest.raises(error):
        command.duration_ = value
    assert command.duration_ == datetime.timedelta(milliseconds=1)


def test_move_wait_needs_an_argument():
    with pytest.raises(TypeError):
        t.MoveWaitCommand()
