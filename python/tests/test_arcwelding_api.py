"""arcwelding.ArcWelding against the simulated controller: the parameter
sets, the welder and process, the sensors and calibration, the ec dict,
argument matching, the interpreter lock and the object's lifetime."""

import gc
import threading
import weakref
from datetime import timedelta

import pytest

import tanduSDK_python as t
from waiting import STALL_DEADLINE, answered_by_another_thread, wait_until

aw_module = t.arcwelding

needs_records = pytest.mark.skipif(
    not hasattr(aw_module, "ArcOnData"), reason="the arcwelding record classes are not registered"
)


@pytest.fixture(scope="module")
def welding(robot):
    return robot.arcwelding()


@pytest.fixture(autouse=True)
def fresh_scripts(sim):
    sim.clear_scripts()
    yield
    sim.clear_scripts()


def fields(value):
    """A record's content as plain Python values, read through its
    properties, so that two records compare field by field."""
    if isinstance(value, (bool, int, float, str, type(None))):
        return value
    if isinstance(value, (list, tuple)):
        return [fields(item) for item in value]
    if hasattr(value, "__int__") and hasattr(value, "value"):  # an enum member
        return int(value)
    names = [n for n in dir(value) if not n.startswith("_") and not callable(getattr(value, n))]
    return {n: fields(getattr(value, n)) for n in names}


# --- construction and lifetime ------------------------------------------------


def test_constructor_takes_the_robot_by_position_only(robot):
    assert isinstance(aw_module.ArcWelding(robot), aw_module.ArcWelding)
    assert isinstance(robot.arcwelding(), aw_module.ArcWelding)
    with pytest.raises(TypeError):
        aw_module.ArcWelding(robot=robot)
    with pytest.raises(TypeError):
        aw_module.ArcWelding(None)


# Both welding services: how each is handed out and one request it sends.
SERVICES = [
    ("arcwelding", lambda service, ec: service.connectToWelder(ec)),
    ("welding", lambda service, ec: service.setSwingMotion(1.0, 2.0, ec)),
]


@pytest.mark.parametrize("accessor,request_", SERVICES, ids=[s[0] for s in SERVICES])
def test_service_outlives_the_robot_object_but_not_its_own(sim, accessor, request_):
    robot = t.Robot_T_Collaborative_7(sim.address, "")
    service = getattr(robot, accessor)()
    gone = weakref.ref(robot)
    del robot
    gc.collect()
    assert gone() is None, "the service kept the robot object alive"
    ec = {}
    request_(service, ec)  # on the channel the robot left connected
    assert ec["ec"] == 0, ec
    still_open = sim.open_connections()
    del service
    gc.collect()
    # The service held the last share of the channel: its connection goes.
    assert wait_until(lambda: sim.open_connections() == still_open - 1)


# --- ec dict and argument matching ----------------------------------------------


def test_ec_dict_gets_code_and_message_and_keeps_other_keys(welding):
    ec = {"mine": 7, "ec": "stale"}
    welding.connectToWelder(ec)
    assert ec == {"mine": 7, "ec": 0, "message": "success"}


@pytest.mark.parametrize("call", [
    lambda w: w.connectToWelder(),
    lambda w: w.connectToWelder([]),
    lambda w: w.removeSegData("x"),
    lambda w: w.removeSegData([1], {}),
    lambda w: w.removeSegData(None, {}),
    lambda w: w.feedOnWire(1.0, {}),
    lambda w: w.startWelding(200.0, 20.0, {}),
    lambda w: w.setIsEniHaveWeld(isEniHaveWeld=True, ec={}),
    lambda w: w.startHandeyeCalibration("1", 6.0, {}),
    lambda w: w.calibrateEnd((), {}),
], ids=["no ec", "list as ec", "remove without ec", "name list with int", "None name",
        "feed without enable", "start without mode", "wrong keyword", "float for int", "tuple for loss"])
def test_unmatched_arguments_raise_type_error_and_send_nothing(sim, welding, call):
    sim.clear_requests()
    with pytest.raises(TypeError):
        call(welding)
    assert sim.requests() == []


# --- removals ---------------------------------------------------------------------

REMOVALS = [
    ("removeArcOnData", "arcon_param"),
    ("removeArcData", "weld_param"),
    ("removeArcOffData", "arcoff_param"),
    ("removeWeaveData", "weave_param"),
    ("removeSegData", "seg_param"),
    ("removeLaserTrackData", "laser_track_param"),
    ("removeLaserSearchData", "laser_search_param"),
    ("removeHandeyeData", "laser_handeye_data"),
    ("removeLaserSensorCfg", "laser_sensordev_cfg"),
    ("removeArcTrackParam", "arctrack_data"),
]


@pytest.mark.parametrize("method,kind", REMOVALS)
def test_removal_chooses_its_form_by_the_argument(sim, welding, method, kind):
    remove = getattr(welding, method)
    key = "arc_weld.remove." + kind
    ec = {}
    for names, sent in [("one", "one"), (b"raw", "raw"), (["a", "b"], ["a", "b"]), (("c",), ["c"])]:
        remove(names, ec)
        assert ec["ec"] == 0, (names, ec)
        assert sim.last_payload(key) == sent
    sim.clear_requests()
    remove([], ec)  # the list form: removing nothing asks nothing
    assert ec["ec"] == 0 and sim.requests(key) == []
    remove("", ec)  # the single form, even for an empty name
    assert sim.payloads(key) == [""]


def test_removal_refused_by_the_controller_reports_its_code(sim, welding):
    sim.script("arc_weld.remove.weld_param", once=True, code=-70012)
    ec = {}
    welding.removeArcData(["gone"], ec)
    assert ec["ec"] == -70012
    assert ec["message"] == "parameter does not exist"


# --- parameter sets round trip ------------------------------------------------------

NAMED_SETS = ["ArcOnData", "ArcData", "ArcOffData", "WeaveData", "SegData", "LaserTrackData", "LaserSearchData"]


def named(cls_name, name):
    record = getattr(aw_module, cls_name)()
    record.name = name
    return record


@needs_records
@pytest.mark.parametrize("cls_name,get,set_", [
    *[(n, "get" + n, "set" + n) for n in NAMED_SETS],
    ("HandeyeData", "getHandeyeData", "setHandeyeData"),
    ("LaserSensorCfg", "getLaserSensorCfg", "setLaserSensorCfg"),
    ("ArcTrackParam", "getArcTrackParam", "setArcTrackParam"),
])
def test_named_set_round_trips(welding, cls_name, get, set_):
    record = named(cls_name, "py_" + cls_name.lower())
    ec = {}
    getattr(welding, set_)(record, ec)
    assert ec["ec"] == 0, ec
    back = getattr(welding, get)(record.name, ec)
    assert ec["ec"] == 0, ec
    assert type(back) is type(record) and back is not record
    assert fields(back) == fields(record)


@needs_records
@pytest.mark.parametrize("cls_name", ["WeaveAdaptiveData", "IOSetting"])
def test_single_set_round_trips(welding, cls_name):
    record = getattr(aw_module, cls_name)()
    ec = {}
    getattr(welding, "set" + cls_name)(record, ec)
    assert ec["ec"] == 0, ec
    back = getattr(welding, "get" + cls_name)(ec)
    assert ec["ec"] == 0, ec
    assert fields(back) == fields(record)


@needs_records
@pytest.mark.parametrize("kind", ["Current", "Voltage"])
def test_characteristic_curve_is_stored_and_calculated(welding, kind):
    data = aw_module.CharacteristicCurveData()
    data.name = "py_" + kind.lower()
    data.points = [[1.0, 10.0], [2.0, 20.0]]
    ec = {}
    getattr(welding, "set%sCharacteristicCurveData" % kind)(data, ec)
    assert ec["ec"] == 0, ec
    back = getattr(welding, "get%sCharacteristicCurveData" % kind)(data.name, ec)
    assert ec["ec"] == 0, ec
    assert back.name == data.name and fields(back.points) == fields(data.points)
    computed = getattr(welding, "calculate%sCurve" % kind)(data, ec)
    assert ec["ec"] == 0, ec
    assert computed is not data and computed.name == data.name


@needs_records
def test_getter_of_a_failed_request_returns_a_default_record(sim, welding):
    sim.script("arc_weld.arcon_param", once=True, error=-70012)
    ec = {}
    got = welding.getArcOnData(arconDataName="missing", ec=ec)
    assert ec["ec"] == -70012
    assert fields(got) == fields(aw_module.ArcOnData())


@needs_records
def test_set_takes_a_copy_and_refuses_none(sim, welding):
    record = named("ArcData", "py_copy")
    ec = {"ec": "untouched"}
    with pytest.raises(TypeError):
        welding.setArcData(None, ec)
    assert ec == {"ec": "untouched"}
    welding.setArcData(record, ec)
    record.name = "changed afterwards"
    assert list(sim.last_payload("arc_weld.weld_param")) == ["py_copy"]


def sensor_of_type(value):
    cfg = aw_module.LaserSensorCfg()
    cfg.type = aw_module.LaserSensorType(value)
    return cfg


@needs_records
@pytest.mark.parametrize("call", [
    lambda w, ec: w.setWeldMode(aw_module.WeldMode(3), ec),
    lambda w, ec: w.setLaserSensorCfg(sensor_of_type(3), ec),
], ids=["weld mode 3", "sensor type 3"])
def test_enum_value_no_member_names_is_refused_unsent(sim, welding, call):
    sim.clear_requests()
    ec = {}
    call(welding, ec)
    assert ec["ec"] == 259 and sim.requests() == []


# --- welder, process, sensors, anti-collision ------------------------------------------

# (method, arguments before ec, request key, what the request carries)
PROCESS_CALLS = [
    ("connectToWelder", (), "arc_weld.set_welder", {"enable": True}),
    ("disconnectFromWelder", (), "arc_weld.set_welder", {"enable": False}),
    ("setWelder", ("ethercat", "aotai", "RP/RPH", 500), "arc_weld.set_welder", None),
    ("setIsEniHaveWeld", (True,), "arc_weld.set_is_eni_have_weld", None),
    ("feedOnWire", (1.0, True), "arc_weld.wire_feed", {"feed": True, "time": 1.0}),
    ("feedBackWire", (0.5, False), "arc_weld.wire_feed", None),
    ("detectGas", (2.0, True), "arc_weld.gas_flow", {"enable": True, "time": 2.0}),
    ("setCurrentAndVoltage", (150.0, 18.0), "arc_weld.modify_current_voltage", None),
    ("saveCurrentAndVoltage", (150.0, 18.0), "arc_weld.save_current_voltage", None),
    ("startWelding", (200.0, 20.0, "unified"), "arc_weld.start_welding",
     {"current": 200.0, "voltage": 20.0, "voltage_mode": "unified", "current_mode": "current",
      "work_mode": "flat_characteristic"}),
    ("stopWelding", (), "arc_weld.stop_welding", None),
    ("cancelAutoGoBackOnce", (), "arc_weld.auto_back_cancelled", None),
    ("setAnticollision", ("DI1", True, False, 3), "arc_weld.set_anticollision", None),
    ("openLaserTrack", ("laser1",), "arc_weld.laser_track.start_listening", None),
    ("closeLaserTrack", ("laser1",), "arc_weld.laser_track.stop_listening", None),
    ("startHandeyeCalibration", ("3", 6), "arc_weld.laser_track.handeye_cali.start", None),
]


@pytest.mark.parametrize("method,args,key,carries", PROCESS_CALLS, ids=[c[0] for c in PROCESS_CALLS])
def test_process_method_reports_success_and_refusal(sim, welding, method, args, key, carries):
    call = getattr(welding, method)
    sim.clear_requests()
    sim.script(key, once=True, code=0)
    ec = {}
    assert call(*args, ec) is None
    assert ec == {"ec": 0, "message": "success"}
    sent = sim.requests(key)
    assert len(sent) == 1
    if carries is not None:
        assert {k: sent[0]["payload"][k] for k in carries} == carries
    sim.script(key, once=True, code=-67701)
    call(*args, ec)
    assert ec == {"ec": -67701, "message": "Error occur while welding"}


def test_sensor_devices_connect_by_name(sim, welding):
    ec = {}
    welding.connLaserSensorDev("no such sensor", ec)
    assert ec["ec"] == -67709 and ec["message"].startswith("The laser sensor device")
    welding.disconnLaserSensorDev(device_name="no such sensor", ec=ec)
    assert ec["ec"] != 0


def test_query_methods_return_their_values(sim, welding):
    ec = {}
    welding.setIsEniHaveWeld(isHaveWeld=True, ec=ec)
    assert welding.isEniHaveWeld(ec) is True and ec["ec"] == 0
    welding.setIsEniHaveWeld(False, ec)
    assert welding.isEniHaveWeld(ec) is False
    sim.script("arc_weld.is_eni_have_weld", once=True, error=-1)
    assert welding.isEniHaveWeld(ec) is False and ec["ec"] != 0


@needs_records
@pytest.mark.parametrize("method", ["getWelderStatus", "getWelderSetting", "getRunningParam", "getWeldMode",
                                    "getAnticollisionState"])
def test_status_getters_return_new_records(welding, method):
    ec = {}
    first = getattr(welding, method)(ec)
    assert ec["ec"] == 0, ec
    assert getattr(welding, method)(ec) is not first


@needs_records
def test_calibration_end_appends_the_losses_to_the_callers_list(sim, welding):
    ec = {}
    loss = ["kept"]
    sim.script("arc_weld.laser_track.handeye_cali.end", once=True, error=-67714)
    result = welding.calibrateEnd(loss, ec)
    assert ec["ec"] == -67714
    assert loss == ["kept", 0.0, 0.0, 0.0]
    assert fields(result) == fields(aw_module.HandeyeData())


# --- the interpreter lock ----------------------------------------------------------------


def test_other_python_threads_run_while_a_call_waits(sim, welding):
    ec = {}
    answered_by_another_thread(sim, "arc_weld.wire_feed", 0, lambda: welding.feedOnWire(1.0, True, ec))
    assert ec["ec"] == 0, "the call kept the interpreter lock while waiting"


# --- seam search and intersection ------------------------------------------------------


def search_command():
    return aw_module.LaserSearchCommand("1", "search", t.CartesianPosition([0.4, 0.0, 0.3, 3.14, 0.0, 0.0]), 50, 1)


def test_search_waits_while_another_thread_starts_the_motion(sim, robot, welding):
    """The search is only appended; the wait for its result must let the
    thread that starts the motion run, or the search can only time out."""
    sim.clear_requests()
    started = {}

    def start_motion():
        if wait_until(lambda: sim.requests("arc_weld_sdk.laser_search")):
            robot.moveStart(started)

    starter = threading.Thread(target=start_motion)
    starter.start()
    ec = {}
    try:
        found, position = welding.executeLaserSearch(search_command(), False, STALL_DEADLINE, ec)
    finally:
        starter.join()
    assert started.get("ec") == 0, started
    assert ec == {"ec": 0, "message": "success"}
    assert found is True and isinstance(position, t.CartesianPosition)


def test_search_refused_by_the_controller_reports_its_code(sim, welding):
    sim.script("arc_weld_sdk.laser_search", once=True, error=-67712)
    ec = {}
    found, position = welding.executeLaserSearch(cmd=search_command(), isMove=True, timeout=timedelta(seconds=1),
                                                 ec=ec)
    assert ec["ec"] == -67712 and found is False
    assert position.trans == [0.0, 0.0, 0.0]


@pytest.mark.parametrize("timeout,error", [
    (5, TypeError),
    (None, TypeError),
    (timedelta.max, OverflowError),
    (1e300, OverflowError),
    (-1e300, OverflowError),
    (float("nan"), ValueError),
], ids=["int", "None", "largest timedelta", "huge float", "huge negative float", "nan"])
def test_search_timeout_outside_the_nanosecond_count_is_refused(sim, welding, timeout, error):
    sim.clear_requests()
    ec = {"ec": "untouched"}
    with pytest.raises(error):
        welding.executeLaserSearch(search_command(), True, timeout, ec)
    assert ec == {"ec": "untouched"}
    assert sim.requests() == []


def test_intersection_takes_any_sequence_of_positions(sim, welding):
    P = t.CartesianPosition
    points = [P([0, 0, 0, 0, 0, 0]), P([1, 0, 0, 0, 0, 0]), P([0.5, -1, 0, 0, 0, 0]), P([0.5, 1, 0, 0, 0, 0])]
    ec = {}
    for given in (points, tuple(points)):
        crossing = welding.calcIntersection(given, ec)
        assert ec["ec"] == 0, ec
        assert crossing.trans == pytest.approx([0.5, 0.0, 0.0])
    sim.clear_requests()
    welding.calcIntersection(points[:3], ec)
    assert ec["ec"] == 259 and sim.requests() == []
    for wrong in ([points[0], None, points[2], points[3]], "abcd"):
        with pytest.raises(TypeError):
            welding.calcIntersection(wrong, ec)
