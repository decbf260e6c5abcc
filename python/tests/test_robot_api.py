"""The robot-wide API through BaseRobot against the simulated controller:
what Python passes arrives at the controller, and what the controller
answers comes back converted."""

import pytest

import tanduSDK_python as t


def _last(sim, key):
    payloads = sim.payloads(key)
    assert payloads, "no request " + key
    return payloads[-1]


def test_power_modes_and_information(sim, robot, ec):
    robot.setPowerState(True, ec)
    assert ec["ec"] == 0 and robot.powerState(ec) == t.PowerState.on
    robot.setPowerState(None, ec)
    assert robot.powerState(ec) == t.PowerState.off
    robot.setOperateMode(t.OperateMode.automatic, ec)
    assert robot.operateMode(ec) == t.OperateMode.automatic
    robot.setOperateMode(t.OperateMode.manual, ec)
    info = robot.robotInfo(ec)
    assert ec == {"ec": 0, "message": ec["message"]} and info.id == "sim-controller-0001" and info.joint_num == 7
    info.id = "changed"
    assert robot.robotInfo(ec).id == "sim-controller-0001"
    assert isinstance(robot.operationState(ec), t.OperationState) and ec["ec"] == 0


def test_hmi_disconnect_behaviour(sim, robot, ec):
    robot.setHmiDisconnectBehaviour(detect_time=500, behaviour=1, ec=ec)
    assert ec["ec"] == 0
    assert robot.getHmiDisconnectBehaviour(ec) == (1, 500)


def test_controller_log_levels(sim, robot, ec):
    sim.clear_requests()
    robot.queryControllerLog(25, frozenset({t.LogInfoLevel.error, t.LogInfoLevel.info}), ec)
    assert ec["ec"] == 0, ec
    assert sim.requests("user_log.query")


def test_joints_poses_and_frames(sim, robot, ec):
    joints = robot.jointPos(ec)
    assert ec["ec"] == 0 and len(joints) == 7 and all(isinstance(q, float) for q in joints)
    assert len(robot.jointVel(ec)) == 7
    pose = robot.posture(t.CoordinateType.flangeInBase, ec)
    assert ec["ec"] == 0 and len(pose) == 6
    cart = robot.cartPosture(t.CoordinateType.flangeInBase, ec)
    assert ec["ec"] == 0 and list(cart.trans) == pytest.approx(pose[:3])
    target = t.CartesianPosition([0.1, 0.2, 0.3, 0.0, 0.0, 0.5])
    robot.setBaseFrame(target, ec)
    assert ec["ec"] == 0 and list(target.trans) == pytest.approx([0.1, 0.2, 0.3])
    first, second = robot.toolset(ec), robot.toolset(ec)
    assert ec["ec"] == 0 and first is not second


def test_io_conversions(sim, robot, ec):
    robot.setDO(0, 1, 1, ec)
    assert ec["ec"] == 0 and robot.getDO(0, 1, ec) is True
    robot.setDO(0, 1, 0.0, ec)
    assert robot.getDO(0, 1, ec) is False
    sim.clear_requests()
    robot.setAO(0, 1, 5, ec)
    assert ec["ec"] == 0 and 5.0 in _flatten(_last(sim, "device.io.out.ao"))
    robot.setSimulationMode(True, ec)
    robot.setDI(True, 2, True, ec)
    assert ec["ec"] == 0 and robot.getDI(1, 2, ec) is True
    robot.setSimulationMode(False, ec)


def _flatten(value):
    if isinstance(value, dict):
        return [x for v in value.values() for x in _flatten(v)]
    if isinstance(value, list):
        return [x for v in value for x in _flatten(v)]
    return [value]


def test_projects_and_tools(robot, ec):
    projects = robot.projectsInfo(ec)
    assert ec["ec"] == 0 and isinstance(projects, list)
    assert isinstance(robot.toolsInfo(ec), list) and isinstance(robot.wobjsInfo(ec), list)
    robot.setProjectRunningOpt(0.005, True, ec)
    assert ec["ec"] == 258
    robot.loadProject("p", [], ec)
    assert ec["ec"] in (259, 262)
    with pytest.raises(TypeError):
        robot.loadProject("p", "main", ec)


# value given -> (def reached, payload member and value the controller saw)
RAILS = [
    ("enable", True, ("enable", True)),
    ("enable", False, ("enable", False)),
    ("maxSpeed", 1.0, ("max_speed", 1000.0)),
    ("maxSpeed", 1, ("max_speed", 1000.0)),
    ("maxSpeed", 2**40, ("max_speed", 2**40 * 1000.0)),
    ("name", "rail-1", ("name", "rail-1")),
    ("softLimit", [-1, 2], ("soft_limit_lower", -1000.0)),
    ("softLimit", (-1.0, 2.0), ("soft_limit_upper", 2000.0)),
]


@pytest.mark.parametrize("name,value,sent", RAILS)
def test_rail_parameters(sim, robot, ec, name, value, sent):
    sim.clear_requests()
    robot.setRailParameter(name, value, ec)
    assert ec["ec"] == 0, ec
    member, expected = sent
    assert member in str(sim.requests()[-1]["raw"])
    values = _flatten(sim.requests()[-1]["payload"])
    assert expected in values and type(values[values.index(expected)]) is type(expected)


def test_rail_boxes(robot, ec):
    robot.setRailParameter("softLimit", [-0.5, 0.5], ec)
    box = t.PyTypeVectorDouble([1.0, 2.0, 3.0])
    robot.getRailParameter("softLimit", box, ec)
    assert ec["ec"] == 0 and box.content() == pytest.approx([-0.5, 0.5])
    kept = t.PyTypeDouble(4.5)
    robot.getRailParameter("name", kept, ec)
    assert ec["ec"] == 259 and kept.content() == 4.5
    robot.setRailParameter("softLimit", [1.0], ec)
    assert ec["ec"] == 259
    with pytest.raises(TypeError):
        robot.getRailParameter("maxSpeed", t.PyTypeFloat(), ec)


def test_the_rail_base_frame_reads_into_a_frame_box(robot, ec):
    frame = t.Frame()
    frame.trans, frame.rpy = [0.5, -0.25, 0.125], [0.0, 0.0, 0.5]
    robot.setRailParameter("baseFrame", frame, ec)
    assert ec["ec"] == 0, ec
    box = t.PyTypeFrame()
    robot.getRailParameter("baseFrame", box, ec)
    assert ec["ec"] == 0, ec
    assert box.content().trans == pytest.approx([0.5, -0.25, 0.125])
    assert box.content().rpy == pytest.approx([0.0, 0.0, 0.5])


def test_scheduler(sim, robot, ec):
    robot.enableSched(True, ec)
    assert ec["ec"] == 0 and robot.getSchedEnableStatus(ec) is True
    setting = robot.getSchedSetting(ec)
    assert ec["ec"] == 0 and len(setting.schedEntrys) == 8
    assert robot.getSchedSetting(ec) is not setting
    robot.setSched(setting, ec)
    assert ec["ec"] == 0
    statuses = robot.getSchedStatus(ec)
    assert ec["ec"] == 0 and all(isinstance(s, t.SchedStatus) for s in statuses)
    with pytest.raises(TypeError):
        robot.registerSched(1.0, ec)


def test_path_checks(sim, robot, ec):
    start = t.CartesianPosition([0.5, 0.0, 0.5, 3.14, 0.0, 3.14])
    joints = [0.0] * 7
    result = robot.checkPath(start, joints, start, ec)
    assert isinstance(result, list) and all(isinstance(q, float) for q in result)
    out = [9.0, 9.0]
    assert robot.checkPath(joints, [start], out, ec) == 0
    assert ec["ec"] == 259 and out == []
    out = ["old"]
    robot.checkPath(joints, [start, start], out, ec)
    assert "old" not in out and all(isinstance(q, float) for q in out)
    with pytest.raises(TypeError):
        robot.checkPath(joints, [start, start], (), ec)
    sim.clear_requests()
    robot.checkPath(start, joints, start, start, ec, rot_type=t.MoveCFCommandRotType.constPose)
    assert sim.requests("move.path.check")


def test_ntp_passes_the_text(sim, robot, ec):
    sim.clear_requests()
    robot.configNtp("", ec)
    assert "ec" in ec and sim.requests()


def test_state_publisher(sim, robot, ec):
    robot.startReceiveRobotState_Nrt(0.5, ec)
    assert ec["ec"] == 0, ec
    clients = ["stale"]
    state = robot.queryStateDataPublisherServerInfo(clients, ec)
    assert ec["ec"] == 0 and state in (0, 2, 3) and "stale" not in clients
    robot.stopReceiveRobotState_Nrt(ec)
    assert ec["ec"] == 0
    with pytest.raises(TypeError):
        robot.queryStateDataPublisherServerInfo((), ec)


def test_events_query_and_watch(sim, robot, ec):
    robot.setEventWatcher(t.Event.safety, None, ec)
    assert ec["ec"] == 0
    info = robot.queryEventInfo(t.Event.safety, ec)
    assert isinstance(info, dict)
    with pytest.raises(TypeError):
        robot.setEventWatcher(1, None, ec)
    robot.setNoneEventWatcher(t.Event.safety, ec)
