"""The submodule welding against the simulated controller: PyWelding's
weaving requests, its enums and the WeaveParams record."""

import pytest

import tanduSDK_python as t
from waiting import answered_by_another_thread

w = t.welding


@pytest.fixture(scope="module")
def weaving(robot):
    return robot.welding()


@pytest.fixture(autouse=True)
def fresh_scripts(sim):
    sim.clear_scripts()
    yield
    sim.clear_scripts()


def test_weave_params_defaults_and_field_types():
    p = w.WeaveParams()
    assert (p.frequency, p.amplitude, p.inclination_angle, p.radius) == (0.1, 0.0001, 0.0, 0.001)
    assert p.weaveing_type == w.WeavingType.ZIGZAG and p.dwell_type == w.DwellType.ROBOT_STAY
    assert p.dwell_time == [0.0, 0.0, 0.0] and p.elevation_angle == [0.0, 0.0]
    assert p.phase_invert is False
    p.dwell_time = (0.1, 0, 0.2)
    assert p.dwell_time == [0.1, 0.0, 0.2]
    with pytest.raises(AttributeError):
        p.weaving_type
    with pytest.raises(AttributeError):
        p.weaving_type = w.SINE
    for field, value in [("dwell_time", [1.0, 2.0]), ("elevation_angle", [1.0, 2.0, 3.0]), ("weaveing_type", 1),
                         ("dwell_type", w.SINE), ("frequency", "1")]:
        with pytest.raises(TypeError):
            setattr(p, field, value)


def test_enum_members_are_exported_to_the_submodule():
    assert w.SINE is w.WeavingType.SINE
    assert (int(w.ZIGZAG), int(w.SINE), int(w.CIRCULAR)) == (0, 1, 2)
    assert (int(w.ROBOT_STAY), int(w.WEAVE_STOP)) == (0, 1)
    assert w.WeavingType(2) == w.CIRCULAR


def test_constructor_takes_the_robot_by_position_only(robot):
    assert isinstance(w.PyWelding(robot), w.PyWelding)
    with pytest.raises(TypeError):
        w.PyWelding(robot=robot)
    with pytest.raises(TypeError):
        w.PyWelding(None)


def sine_params():
    p = w.WeaveParams()
    p.weaveing_type = w.SINE
    p.dwell_type = w.WEAVE_STOP
    p.dwell_time = [0.1, 0.0, 0.3]
    p.elevation_angle = [0.2, 0.4]
    p.phase_invert = True
    return p


# (call, request key, what the request carries; None: the key is absent)
CALLS = [
    ("start with defaults", lambda s, ec: s.setWeave(True, ec), "move.weaving",
     {"cmd": "start", "params": {"frequency": 0.0, "amplitude": 0.0, "dwell_type": "robot_stay",
                                 "dwell_time": {"left": 0.0, "middle": 0.0, "right": 0.0}}}),
    ("start with values", lambda s, ec: s.setWeave(True, ec, 2.0, 0.003, [0.5, 0.0, 0.5]), "move.weaving",
     {"cmd": "start", "params": {"frequency": 2.0, "amplitude": 0.003, "dwell_type": "robot_stay",
                                 "dwell_time": {"left": 0.5, "middle": 0.0, "right": 0.5}}}),
    ("stop", lambda s, ec: s.setWeave(enable=False, ec=ec), "move.weaving", {"cmd": "stop", "params": None}),
    ("swing motion", lambda s, ec: s.setSwingMotion(1.5, 3.0, ec), "move.weaving_params",
     {"motion": {"acc": 1.5, "jerk": 3.0}}),
    ("values, default shape", lambda s, ec: s.setWeaveParameters(1.0, 0.002, ec), "move.weaving_params",
     {"frequency": 1.0, "amplitude": 0.002, "weaving_type": "zigzag"}),
    ("values, circular", lambda s, ec: s.setWeaveParameters(1.0, 0.002, ec, (0.1, 0, 0.2), w.WeavingType.CIRCULAR),
     "move.weaving_params",
     {"weaving_type": "circular", "dwell_time": {"left": 0.1, "middle": 0.0, "right": 0.2}}),
    ("record", lambda s, ec: s.setWeaveParameters(weaveParams=sine_params(), ec=ec), "move.weaving_params",
     {"weaving_type": "sine", "dwell_type": "weave_stop", "phase_invert": True, "l_elevation_angle": 0.2,
      "r_elevation_angle": 0.4, "dwell_time": {"left": 0.1, "middle": 0.0, "right": 0.3}}),
]


@pytest.mark.parametrize("call,key,carries", [c[1:] for c in CALLS], ids=[c[0] for c in CALLS])
def test_methods_send_their_requests_and_report_refusal(sim, weaving, call, key, carries):
    sim.clear_requests()
    ec = {"mine": 1}
    call(weaving, ec)
    assert ec == {"mine": 1, "ec": 0, "message": "success"}
    sent = sim.requests(key)
    assert len(sent) == 1
    payload = sent[0]["payload"]
    assert {k: payload.get(k) for k in carries} == carries
    sim.script(key, once=True, code=-70019)
    call(weaving, ec)
    assert ec["ec"] == -70019
    assert ec["message"] == "arc tracking only supports triangular and sin weaving"


def params_with(field, value):
    p = w.WeaveParams()
    setattr(p, field, value)
    return p


@pytest.mark.parametrize("call", [
    lambda s, ec: s.setWeaveParameters(1.0, 0.002, ec, [0.0, 0.0, 0.0], w.WeavingType(3)),
    lambda s, ec: s.setWeaveParameters(params_with("weaveing_type", w.WeavingType(7)), ec),
    lambda s, ec: s.setWeaveParameters(params_with("dwell_type", w.DwellType(2)), ec),
], ids=["values, shape 3", "record, shape 7", "record, dwell 2"])
def test_enum_value_no_member_names_is_refused_unsent(sim, weaving, call):
    sim.clear_requests()
    ec = {}
    call(weaving, ec)
    assert ec["ec"] == 259 and sim.requests() == []


@pytest.mark.parametrize("call", [
    lambda s: s.setWeave(True),
    lambda s: s.setWeave(True, []),
    lambda s: s.setWeave(True, {}, 1.0, 0.002, [0.0, 0.0]),
    lambda s: s.setWeaveParameters(1.0, 0.002, {}, [0.0, 0.0, 0.0], 2),
    lambda s: s.setWeaveParameters(None, {}),
    lambda s: s.setSwingMotion(1.0, {}),
], ids=["no ec", "list as ec", "two dwell times", "int as shape", "None as record", "missing jerk"])
def test_unmatched_arguments_raise_type_error_and_send_nothing(sim, weaving, call):
    sim.clear_requests()
    with pytest.raises(TypeError):
        call(weaving)
    assert sim.requests() == []


def test_other_python_threads_run_while_a_call_waits(sim, weaving):
    ec = {}
    answered_by_another_thread(sim, "move.weaving_params", 0, lambda: weaving.setSwingMotion(1.0, 2.0, ec))
    assert ec["ec"] == 0, "the call kept the interpreter lock while waiting"
