"""BaseRobot's conventions on a robot that never connected: the library's
errors arrive in the ec dict, never as exceptions, and the results are the
library's values for a failure."""

import pytest

import tanduSDK_python as t

NOT_CONNECTED = 256
NO_MOTION_QUEUE = 255


@pytest.fixture(scope="module")
def idle():
    return t.Robot_T_Industrial_6()


def _cmd():
    return t.MoveAbsJCommand(t.JointPosition([0.0] * 6))


# (call, expected code, expected result)
CALLS = [
    (lambda r, ec: r.powerState(ec), NOT_CONNECTED, t.PowerState.unknown),
    (lambda r, ec: r.operateMode(ec), NOT_CONNECTED, t.OperateMode.unknown),
    (lambda r, ec: r.operationState(ec), NOT_CONNECTED, t.OperationState.unknown),
    (lambda r, ec: r.jointPos(ec), NOT_CONNECTED, []),
    (lambda r, ec: r.posture(t.CoordinateType.flangeInBase, ec), NOT_CONNECTED, [0.0] * 6),
    (lambda r, ec: r.baseFrame(ec), NOT_CONNECTED, [0.0] * 6),
    (lambda r, ec: r.getDI(0, 1, ec), NOT_CONNECTED, False),
    (lambda r, ec: r.getAI(0, 1, ec), NOT_CONNECTED, 0.0),
    (lambda r, ec: r.getSchedStatus(ec), NOT_CONNECTED, []),
    (lambda r, ec: r.getSchedEnableStatus(ec), NOT_CONNECTED, False),
    (lambda r, ec: r.projectsInfo(ec), NOT_CONNECTED, []),
    (lambda r, ec: r.queryControllerLog(3, set(), ec), NOT_CONNECTED, []),
    (lambda r, ec: r.getHmiDisconnectBehaviour(ec), NOT_CONNECTED, (0, 0)),
    (lambda r, ec: r.queryEventInfo(t.Event.safety, ec), None, {}),
    (lambda r, ec: r.moveAppend(_cmd(), t.PyString("kept"), ec), NO_MOTION_QUEUE, None),
    (lambda r, ec: r.moveAppend([_cmd()], t.PyString("kept"), ec), NO_MOTION_QUEUE, None),
    (lambda r, ec: r.executeCommand([_cmd()], ec), NO_MOTION_QUEUE, None),
    (lambda r, ec: r.moveStart(ec), NO_MOTION_QUEUE, None),
    (lambda r, ec: r.startJog(t.JogOptSpace.world, 0.5, 1.0, 0, True, ec), NO_MOTION_QUEUE, None),
    (lambda r, ec: r.disconnectFromRobot(ec), NOT_CONNECTED, None),
]


@pytest.mark.parametrize("call,code,result", CALLS)
def test_errors_arrive_in_the_dict(idle, call, code, result):
    ec = {"mine": 1}
    assert call(idle, ec) == result
    if code is not None:
        assert ec["ec"] == code
    else:
        assert ec["ec"] != 0
    assert isinstance(ec["message"], str) and ec["message"]
    assert ec["mine"] == 1


def test_a_failed_move_leaves_the_box():
    box = t.PyString("kept")
    t.Robot_T_Collaborative_5().moveAppend(t.MoveLCommand(t.CartesianPosition([0.0] * 6)), box, {})
    assert box.content() == "kept"


def test_failed_box_reads_leave_the_box():
    robot = t.Robot_T_Collaborative_6()
    acc, jerk = t.PyTypeDouble(0.5), t.PyTypeDouble(0.25)
    flag = t.PyTypeBool(True)
    ec = {}
    robot.getAcceleration(acc, jerk, ec)
    assert ec["ec"] == NOT_CONNECTED and (acc.content(), jerk.content()) == (0.5, 0.25)
    robot.readRegister("r", 0, flag, ec)
    assert ec["ec"] != 0 and flag.content() is True


def test_base_robot_has_no_constructor():
    with pytest.raises(TypeError, match=r"tanduSDK_python\.BaseRobot: No constructor defined!$"):
        t.BaseRobot()


def test_every_template_is_a_base_robot():
    for cls in (t.Robot_T_Collaborative_5, t.Robot_T_Collaborative_6, t.Robot_T_Collaborative_7,
                t.Robot_T_Industrial_3, t.Robot_T_Industrial_4, t.Robot_T_Industrial_6):
        robot = cls()
        assert isinstance(robot, t.BaseRobot)
        ec = {}
        assert robot.operateMode(ec) == t.OperateMode.unknown and ec["ec"] == NOT_CONNECTED


def test_a_python_subclass_reaches_the_base_robot_part():
    class Mine(t.Robot_T_Collaborative_7):
        pass

    ec = {}
    assert Mine().jointPos(ec) == [] and ec["ec"] == NOT_CONNECTED


@pytest.mark.parametrize("bad_ec", [None, [], (), "ec"])
def test_ec_must_be_a_dict(idle, bad_ec):
    with pytest.raises(TypeError):
        idle.powerState(bad_ec)


def test_argument_errors_leave_the_dict(idle):
    ec = {"ec": 7}
    for call in (
        lambda: idle.setOperateMode(1, ec),
        lambda: idle.posture(0, ec),
        lambda: idle.getDI(-1, 0, ec),
        lambda: idle.getDI(1.0, 0, ec),
        lambda: idle.getDI(0, 2**32, ec),
        lambda: idle.setDefaultSpeed(100.0, ec),
        lambda: idle.startJog(t.JogOptSpace.world, 0.5, 1.0, -1, True, ec),
        lambda: idle.queryControllerLog(1, [t.LogInfoLevel.info], ec),
        lambda: idle.queryControllerLog(-1, set(), ec),
        lambda: idle.setToolset(None, ec),
        lambda: idle.moveAppend(t.MoveLCommand(t.CartesianPosition([0.0] * 6)), "id", ec),
        lambda: idle.moveAppend(cmds=t.MoveLCommand(t.CartesianPosition([0.0] * 6)), cmdID=t.PyString(), ec=ec),
        lambda: idle.executeCommand(_cmd(), ec),
        lambda: idle.unregisterAllSched(ec=ec),
        lambda: idle.powerState(),
    ):
        with pytest.raises(TypeError):
            call()
    assert ec == {"ec": 7}


def test_keywords_and_positional_only(idle):
    ec = {}
    idle.setPowerState(ec=ec, on=True)
    assert ec["ec"] == NOT_CONNECTED
    ec.clear()
    idle.unregisterAllSched(ec)
    assert ec["ec"] == NOT_CONNECTED


def test_sdk_version_needs_no_robot():
    version = t.BaseRobot.sdkVersion()
    assert version.count(".") == 2
    with pytest.raises(TypeError):
        t.BaseRobot.sdkVersion(1)


@pytest.mark.parametrize(
    "name", ["readRegister", "writeRegister", "moveAppend", "executeCommand", "getStateData", "unregisterAllSched"]
)
def test_undocumented_methods_show_only_signatures(name):
    doc = getattr(t.BaseRobot, name).__doc__
    lines = [line for line in doc.splitlines() if line.strip()]
    assert all(line.startswith(name) or line[0].isdigit() or line == "Overloaded function." for line in lines), doc


def test_state_data_needs_the_stream(idle):
    with pytest.raises(RuntimeError):
        idle.getStateData("ts", t.PyTypeUInt64())
    box = t.PyTypeVectorDouble([1.0])
    assert idle.getStateData("q_m", box, 8) == -1 and box.content() == [1.0]
    with pytest.raises(TypeError):
        idle.updateRobotState(1)
