"""The collaborative robots' own API against the simulated controller:
collision detection, force-sensor calibration, hand-guiding, path recording
and replay, the I/O panel with Modbus RTU and RS485, and the keypad."""

import pytest

import tanduSDK_python as t
from conftest import connected_robot
from waiting import wait_until


@pytest.fixture(scope="module")
def sim(model_sims):
    return model_sims("VelmoHnProRobot")


@pytest.fixture(scope="module")
def cobot(sim):
    yield from connected_robot(t.VelmoHnProRobot, sim.address, "", mode=t.MotionControlMode.NrtCommandMode)


@pytest.mark.parametrize(
    "level, action",
    [
        (t.StopLevel.stop1, {"behaviour": "stop1", "fallback": 0.02}),
        (t.StopLevel.stop2, {"behaviour": "pause", "fallback": 0.02}),
        (t.StopLevel.stop0, {"behaviour": "stop1", "fallback": 0.02}),
    ],
)
def test_collision_detection(sim, cobot, ec, level, action):
    cobot.disableCollisionDetection(ec)
    assert ec["ec"] == 0 and sim.last_payload("safety.collision_detection") == {"enable": False}
    cobot.enableCollisionDetection([0.1 * i for i in range(7)], level, 0.02, ec)
    assert ec["ec"] == 0
    sent = sim.last_payload("safety.collision_detection")
    assert sent["enable"] is True and sent["sensitivity"] == pytest.approx([0.1 * i for i in range(7)])
    assert sent["action"] == pytest.approx(action)
    cobot.enableCollisionDetection([1.0] * 7, level, 0.02, ec)
    assert ec["ec"] == 264  # already on


def test_compliant_stop_caps_the_compliance(sim, cobot, ec):
    cobot.disableCollisionDetection(ec)
    cobot.enableCollisionDetection([1.0] * 7, t.StopLevel.suppleStop, 1.5, ec)
    sent = sim.last_payload("safety.collision_detection")
    assert ec["ec"] == 0 and sent["action"]["behaviour"] == "fcimpedstop" and sent["compliance"] == 1.0
    cobot.disableCollisionDetection(ec)


@pytest.mark.parametrize(
    "call",
    [
        lambda r, ec: r.enableCollisionDetection([1.0] * 6, t.StopLevel.stop1, 0.0, ec),
        lambda r, ec: r.enableCollisionDetection([1.0] * 7, 1, 0.0, ec),
        lambda r, ec: r.calibrateForceSensor(False, 1.0, ec),
        lambda r, ec: r.enableDrag(1.0, 2, ec),
        lambda r, ec: r.enableDrag(-1, 2, ec),  # outside the enum's unsigned range
        lambda r, ec: r.enableDrag(1, 2**32, ec),
        lambda r, ec: r.setTabroVout(1.0, ec),
        lambda r, ec: r.setTabroRS485("24v", True, ec),
        lambda r, ec: r.TBRWModbusRTUReg(1, 3, 0, "int16", 1, [0], False, ec),
        lambda r, ec: r.TBRWModbusRTUCoil(1, 1, 0, 1, t.PyTypeVectorInt([0]), False, ec),
        lambda r, ec: r.TBRS485SendData(1, 1, [256], t.PyTypeVectorInt(), ec),
        lambda r, ec: r.TBRS485SendData(1, 1, [-1], t.PyTypeVectorInt(), ec),
        lambda r, ec: r.TBRS485SendData(1, 1, "a", t.PyTypeVectorInt(), ec),
        lambda r, ec: r.TBRS485SendData(1, 1, b"a", t.PyTypeVectorInt(), ec),
        lambda r, ec: r.getKeypadState(None),
    ],
)
def test_arguments_that_do_not_convert_send_nothing(sim, cobot, call):
    sim.clear_requests()
    ec = {"kept": True}
    with pytest.raises(TypeError):
        call(cobot, ec)
    assert ec == {"kept": True} and not sim.requests()


def test_force_sensor_calibration(sim, cobot, ec):
    sim.clear_requests()
    cobot.calibrateForceSensor(False, 7, ec)
    assert ec["ec"] == 258 and not sim.requests("utils.calibrate_force_sensor")
    cobot.calibrateForceSensor(True, 7, ec)  # the index is not used for all axes
    assert ec["ec"] == 0 and sim.last_payload("utils.calibrate_force_sensor") is None
    cobot.calibrateForceSensor(False, 6, ec)
    assert ec["ec"] == 0 and sim.last_payload("utils.calibrate_force_sensor") == {"index": 6}


def test_drag(sim, cobot, ec):
    cobot.enableDrag(1, 2, ec)
    assert ec["ec"] == 0 and sim.last_payload("sys.drag") == {"enable": True, "space": 1, "type": 2, "quick": False}
    cobot.disableDrag(ec)
    assert ec["ec"] == 0 and sim.last_payload("sys.drag") == {"enable": False, "space": 1, "type": 2, "quick": False}
    cobot.enableDrag(t.DragParameterSpace.cartesianSpace, t.DragParameterType.rotationOnly, ec, True)
    assert ec["ec"] == 0 and sim.last_payload("sys.drag") == {"enable": True, "space": 1, "type": 1, "quick": True}
    cobot.disableDrag(ec)
    assert sim.last_payload("sys.drag")["quick"] is False
    # Joint-space hand-guiding is free only; the library refuses the rest.
    sim.clear_requests()
    cobot.enableDrag(t.DragParameterSpace.jointSpace, t.DragParameterType.translationOnly, ec)
    assert ec["ec"] == 259 and not sim.requests("sys.drag")


def _move_to(robot, joints, ec):
    """A joint move to `joints`, started and waited for."""
    robot.stop(ec)
    robot.moveAppend(t.MoveAbsJCommand(t.JointPosition(joints)), t.PyString(), ec)
    assert ec["ec"] == 0, ec
    robot.moveStart(ec)
    assert ec["ec"] == 0, ec
    assert wait_until(lambda: robot.jointPos(ec) == joints), robot.jointPos(ec)


def test_path_recording_and_replay(sim, cobot, ec):
    cobot.removePath("", ec, True)
    assert ec["ec"] == 0 and sim.requests("move.record.remove.all")
    home = cobot.jointPos(ec)
    # Stopped at once, a recording is too short: nothing is cached to save.
    cobot.startRecordPath(10, ec)
    assert ec["ec"] == 0 and sim.last_payload("move.record.start") == {"type": "time", "duration": 10, "signals": []}
    cobot.stopRecordPath(ec)
    assert ec["ec"] == -337
    cobot.saveRecordPath("first", ec)
    assert ec["ec"] == -352
    # Recorded as the arm moved.
    taught = list(home)
    taught[1] += 0.2
    cobot.startRecordPath(10, ec)
    _move_to(cobot, taught, ec)
    cobot.stopRecordPath(ec)
    assert ec["ec"] == 0
    cobot.saveRecordPath("first", ec)
    assert ec["ec"] == 0 and sim.last_payload("move.record.save") == {"name": "first"}
    cobot.saveRecordPath("first", ec, "renamed")
    assert ec["ec"] == 0 and sim.last_payload("move.record.save") == {"name": "first", "as": "renamed"}
    cobot.startRecordPath(5, ec)
    cobot.cancelRecordPath(ec)
    assert ec["ec"] == 0 and sim.requests("move.record.cancel")
    assert cobot.queryPathLists(ec) == ["renamed"] and ec["ec"] == 0

    # Replayed from elsewhere, the path takes the arm to where it ended.
    _move_to(cobot, home, ec)
    sim.clear_requests()
    cobot.stop(ec)
    cobot.replayPath("renamed", 0.5, ec)
    assert ec["ec"] == 0
    cobot.moveStart(ec)
    replay = sim.wait_request("move.replay")
    assert replay["payload"]["name"] == "renamed" and replay["payload"]["rate"] == 0.5
    assert wait_until(lambda: cobot.jointPos(ec) == taught), cobot.jointPos(ec)
    cobot.stop(ec)

    cobot.removePath("renamed", ec)
    assert ec["ec"] == 0 and sim.last_payload("move.record.remove") == "renamed"
    assert cobot.queryPathLists(ec) == []


def test_path_list_failure_gives_an_empty_list(sim, cobot, ec):
    sim.script("move.record.paths", once=True, wrong_type=True)
    assert cobot.queryPathLists(ec) == [] and ec["ec"] == 257


@pytest.mark.parametrize(
    "opt, vout", [(0, "off"), (1, "reserve"), (t.TabroOptVout.supply12v, "12v"), (t.TabroOptVout.supply24v, "24v")],
)
def test_panel_supply(sim, cobot, ec, opt, vout):
    cobot.setTabroVout(opt, ec)
    assert ec["ec"] == 0 and sim.last_payload("device.io.tabro") == {"vout": vout}
    cobot.setTabroRS485(opt, True, ec)
    assert ec["ec"] == 0 and sim.last_payload("device.io.tabro") == {"vout": vout, "mode": "rs485"}
    cobot.setTabroRS485(opt, False, ec)
    assert sim.last_payload("device.io.tabro")["mode"] == "ai"


def test_panel_supply_the_enum_does_not_name_is_refused_unsent(sim, cobot, ec):
    sim.clear_requests()
    cobot.setTabroVout(9, ec)
    assert ec["ec"] == 259
    cobot.setTabroRS485(9, True, ec)
    assert ec["ec"] == 259
    assert sim.requests() == []


def test_modbus_registers_written_then_read_back(sim, cobot, ec):
    written = t.PyTypeVectorInt([7, 8, 9])
    cobot.TBRWModbusRTUReg(1, 0x10, 100, "uint16", 3, written, False, ec)
    assert ec["ec"] == 0 and written.content() == [7, 8, 9]
    read = t.PyTypeVectorInt([0, 0])
    cobot.TBRWModbusRTUReg(1, 0x03, 101, "uint16", 2, read, False, ec)
    assert ec["ec"] == 0 and read.content() == [8, 9]
    # The library refuses a size that differs from num, and the box stays.
    sim.clear_requests()
    kept = t.PyTypeVectorInt([5])
    cobot.TBRWModbusRTUReg(1, 0x03, 100, "uint16", 2, kept, False, ec)
    assert ec["ec"] == 258 and kept.content() == [5] and not sim.requests("modbusRTU.register.rw")


def test_modbus_coils_written_then_read_back(sim, cobot, ec):
    cobot.TBRWModbusRTUCoil(2, 0x0F, 10, 3, t.PyTypeVectorBool([True, False, True]), False, ec)
    assert ec["ec"] == 0
    read = t.PyTypeVectorBool([False] * 3)
    cobot.TBRWModbusRTUCoil(2, 0x01, 10, 3, read, True, ec)
    assert ec["ec"] == 0 and read.content() == [True, False, True]
    assert sim.last_payload("modbusRTU.coil.rw")["fun_cmd"] == 1


def test_rs485_appends_the_received_bytes(sim, cobot, ec):
    box = t.PyTypeVectorInt()
    cobot.TBRS485SendData(2, 3, [1, 255], box, ec)
    # The simulated device answers each byte plus one, zero where none was sent.
    assert ec["ec"] == 0 and box.content() == [2, 0, 0]
    cobot.TBRS485SendData(1, 1, (41,), box, ec)
    assert box.content() == [2, 0, 0, 42]
    assert sim.last_payload("modbusRTU.data.rw") == {"send_len": 1, "rev_len": 1, "send_data": [41]}


@pytest.mark.parametrize("rev_byte, error", [(-1, ValueError), (2**31 - 1, None), (17, None)])
def test_rs485_receive_count_is_checked_first(sim, cobot, rev_byte, error):
    sim.clear_requests()
    box, ec = t.PyTypeVectorInt([1]), {"kept": True}
    if error:
        with pytest.raises(error):
            cobot.TBRS485SendData(0, rev_byte, [], box, ec)
        assert ec == {"kept": True}
    else:
        # Refused by the library without a buffer of that size being made.
        cobot.TBRS485SendData(0, rev_byte, [], box, ec)
        assert ec["ec"] == 258 and ec["kept"]
    assert box.content() == [1] and not sim.requests("modbusRTU.data.rw")


def test_keypad(sim, cobot, ec):
    keys = [True, False, True, False, False, False, True]
    sim.script("device.io.keypad", once=True, value=keys)
    state = cobot.getKeypadState(ec)
    assert ec["ec"] == 0
    assert [getattr(state, "key%d_state" % i) for i in range(1, 8)] == keys
    sim.script("device.io.keypad", once=True, value=keys[:6])
    state = cobot.getKeypadState(ec)
    assert ec["ec"] == 257 and not any(getattr(state, "key%d_state" % i) for i in range(1, 8))


def test_base_cobot_methods_take_every_collaborative_class():
    for robot in (t.VelmoRobot(), t.VelmoKv5Robot(), t.Cobot_7()):
        ec = {}
        t.BaseCobot.queryPathLists(robot, ec)
        assert ec["ec"] == 256
    with pytest.raises(TypeError):
        t.BaseCobot.queryPathLists(t.StandardRobot(), {})
