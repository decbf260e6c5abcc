"""The robot classes per model: construction and connection against a
simulated controller reporting that model, the class hierarchy that lets
isinstance and inherited methods work, and the argument rules of the
constructors."""

import pytest

import tanduSDK_python as t
from waiting import answered_by_another_thread

# class, model reported by the controller, axes, Python bases up to BaseRobot,
# whether it takes a local address
MODELS = {
    "VelmoRobot": (t.VelmoRobot, 6, (t.Cobot_6, t.Robot_T_Collaborative_6, t.BaseCobot), True),
    "VelmoKv5Robot": (t.VelmoKv5Robot, 5, (t.Cobot_5, t.Robot_T_Collaborative_5, t.BaseCobot), True),
    "VelmoHnProRobot": (t.VelmoHnProRobot, 7, (t.Cobot_7, t.Robot_T_Collaborative_7, t.BaseCobot), True),
    "StandardRobot": (t.StandardRobot, 6, (t.IndustrialRobot_6, t.Robot_T_Industrial_6), True),
    "QDX3Robot": (t.QDX3Robot, 3, (t.IndustrialRobot_3, t.Robot_T_Industrial_3), False),
    "QDX4Robot": (t.QDX4Robot, 4, (t.IndustrialRobot_4, t.Robot_T_Industrial_4), False),
}

# The controller's type name in its reply to "sys.info", per model.
CONTROLLER_TYPES = {
    "VelmoRobot": "VelmoKV7",
    "VelmoKv5Robot": "ZUB17_5",
    "VelmoHnProRobot": "VelmoPro7",
    "StandardRobot": "SR6",
    "QDX3Robot": "QDX3",
    "QDX4Robot": "QDX4",
}


def connect(cls, address, takes_local):
    return cls(address, "") if takes_local else cls(address)


@pytest.mark.parametrize("model", MODELS)
def test_each_class_connects_to_its_model(model_sims, model, ec):
    cls, axes, bases, takes_local = MODELS[model]
    sim = model_sims(model)
    robot = connect(cls, sim.address, takes_local)
    for base in bases + (t.BaseRobot,):
        assert isinstance(robot, base)
    # Methods of every level reach the library object: the template's, the
    # base robot's and (for the cobots) BaseCobot's.
    assert robot.jointTorque(ec) == [0.5] * axes and ec["ec"] == 0
    info = robot.robotInfo(ec)
    assert (info.type, info.joint_num, ec["ec"]) == (CONTROLLER_TYPES[model], axes, 0)
    if t.BaseCobot in bases:
        robot.getKeypadState(ec)
        assert ec["ec"] == 0
    robot.disconnectFromRobot(ec)


@pytest.mark.parametrize(
    "model, controller",
    [
        ("VelmoRobot", "StandardRobot"),  # same axes, other work type
        ("VelmoRobot", "VelmoHnProRobot"),  # same work type, other axes
        ("VelmoHnProRobot", "VelmoKv5Robot"),
        ("VelmoKv5Robot", "VelmoRobot"),
        ("StandardRobot", "VelmoRobot"),
        ("QDX3Robot", "QDX4Robot"),
        ("QDX4Robot", "QDX3Robot"),
    ],
)
def test_wrong_model_raises_runtime_error_naming_the_controller(model_sims, model, controller):
    cls, _, _, takes_local = MODELS[model]
    with pytest.raises(RuntimeError) as raised:
        connect(cls, model_sims(controller).address, takes_local)
    assert str(raised.value).endswith(CONTROLLER_TYPES[controller])


@pytest.mark.parametrize("model", MODELS)
def test_default_constructor_connects_nothing_until_connect(model_sims, model, ec):
    cls, axes, _, takes_local = MODELS[model]
    sim = model_sims(model)
    sim.clear_requests()
    robot = cls()
    assert robot.jointTorque(ec) == [0.0] * axes
    assert ec["ec"] == 256 and not sim.requests()
    local = sim.address if takes_local else ""
    robot.connectToRobot(sim.address, local)
    assert len(robot.jointTorque(ec)) == axes and ec["ec"] == 0
    # Only the models that take a local address announce it.
    assert [p for p in sim.payloads("eci.ip")] == ([sim.address] if takes_local else [])
    robot.disconnectFromRobot(ec)


def test_local_address_is_announced_only_when_given(model_sims, ec):
    sim = model_sims("StandardRobot")
    sim.clear_requests()
    t.StandardRobot(sim.address).disconnectFromRobot(ec)
    t.StandardRobot(remoteIP=sim.address, localIP="").disconnectFromRobot(ec)
    assert not sim.requests("eci.ip")
    t.StandardRobot(sim.address, sim.address).disconnectFromRobot(ec)
    assert sim.payloads("eci.ip") == [sim.address]

    sim = model_sims("VelmoRobot")
    sim.clear_requests()
    t.VelmoRobot(remoteIP=sim.address, localIP=sim.address).disconnectFromRobot(ec)
    t.VelmoRobot(sim.address).disconnectFromRobot(ec)
    assert sim.payloads("eci.ip") == [sim.address]
    # The template itself never announces it.
    t.Robot_T_Collaborative_6(sim.address, sim.address).disconnectFromRobot(ec)
    assert sim.payloads("eci.ip") == [sim.address]


def test_refused_local_address_raises(model_sims):
    sim = model_sims("VelmoHnProRobot")
    sim.script("eci.ip", once=True, code=-1)
    with pytest.raises(RuntimeError):
        t.VelmoHnProRobot(sim.address, "not an address")


@pytest.mark.parametrize(
    "make",
    [
        # the templates take both addresses, by position only
        lambda a: t.Robot_T_Collaborative_6(a),
        lambda a: t.Robot_T_Industrial_6(a, localIP=""),
        lambda a: t.Robot_T_Industrial_3(remoteIP=a, localIP=""),
        # the QDX models take no local address
        lambda a: t.QDX3Robot(a, ""),
        lambda a: t.QDX4Robot(a, localIP=""),
        # classes without a constructor of their own
        lambda a: t.BaseCobot(),
        lambda a: t.IndustrialRobot_3(),
        lambda a: t.IndustrialRobot_4(),
        lambda a: t.IndustrialRobot_6(),
        lambda a: t.BaseRobot(),
        # an address must be text
        lambda a: t.VelmoRobot(1),
    ],
)
def test_constructor_arguments_that_match_no_overload(make):
    with pytest.raises(TypeError):
        make("127.0.0.1")


def test_connect_by_ec_reports_failures_and_reconnects(model_sims, ec):
    robot = t.VelmoKv5Robot()
    ec["kept"] = 1
    robot.connectToRobot(ec)  # no stored address
    assert ec["ec"] in (256, 266) and ec["kept"] == 1
    sim = model_sims("VelmoKv5Robot")
    robot.connectToRobot(sim.address)
    robot.disconnectFromRobot(ec)
    robot.connectToRobot(ec)
    assert ec["ec"] == 0 and ec["message"] and ec["kept"] == 1
    assert robot.jointTorque(ec) == [0.5] * 5 and ec["ec"] == 0


def test_failed_connect_by_address_raises_and_forgets_the_address(model_sims, ec):
    robot = t.QDX4Robot()
    with pytest.raises(RuntimeError):
        robot.connectToRobot(model_sims("QDX3Robot").address)
    robot.connectToRobot(ec)
    assert ec["ec"] != 0


def test_subclass_in_python_reaches_the_adapters(model_sims, ec):
    class MyArm(t.VelmoHnProRobot):
        pass

    arm = MyArm(model_sims("VelmoHnProRobot").address)
    assert arm.jointTorque(ec) == [0.5] * 7
    arm.calibrateForceSensor(False, 7, ec)
    assert ec["ec"] == 258
    arm.disconnectFromRobot(ec)


def test_connecting_constructor_lets_other_threads_run(model_sims, ec):
    sim = model_sims("VelmoRobot")
    # The controller's answer to the local address, the last step of
    # connecting, comes through another thread, which must get the lock
    # meanwhile.
    robot = answered_by_another_thread(sim, "eci.ip", 0, lambda: t.VelmoRobot(sim.address, sim.address))
    robot.disconnectFromRobot(ec)
