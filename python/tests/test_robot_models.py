"""The controller-computed model classes against the simulated controller,
whose kinematics come from the arm it reports: every class per work type
and axis count, its argument rules, and how long its channel share lives."""

import gc
import math
import time

import pytest

import tanduSDK_python as t
from conftest import connected_robot
from sim_control import SimController
from waiting import answered_by_another_thread, wait_until

# model class, robot template it takes, controller model the simulator plays
MODELS = [
    ("Model_0_3", "Robot_T_Industrial_3", "QDX3Robot"),
    ("Model_0_4", "Robot_T_Industrial_4", "QDX4Robot"),
    ("Model_0_6", "Robot_T_Industrial_6", "StandardRobot"),
    ("Model_1_5", "Robot_T_Collaborative_5", "VelmoKv5Robot"),
    ("Model_1_6", "Robot_T_Collaborative_6", "VelmoRobot"),
    ("Model_1_7", "Robot_T_Collaborative_7", "VelmoHnProRobot"),
]


def axes(model_class):
    return int(model_class[-1])


@pytest.fixture(scope="module", params=MODELS, ids=[row[0] for row in MODELS])
def arm(request, model_sims):
    """(model class name, connected robot template, simulator) for one row of
    MODELS."""
    model_class, robot_class, controller = request.param
    sim = model_sims(controller)
    for robot in connected_robot(getattr(t, robot_class), sim.address, ""):
        yield model_class, robot, sim


def rotation_column_z(rpy):
    """Third column of Rz(c) Ry(b) Rx(a), the controller's Euler convention."""
    a, b, c = rpy
    return [
        math.cos(c) * math.sin(b) * math.cos(a) + math.sin(c) * math.sin(a),
        math.sin(c) * math.sin(b) * math.cos(a) - math.cos(c) * math.sin(a),
        math.cos(b) * math.cos(a),
    ]


def same_pose(first, second):
    return list(first.trans) == pytest.approx(list(second.trans), abs=1e-6) and list(first.rpy) == pytest.approx(
        list(second.rpy), abs=1e-6
    )


def test_round_trips(arm, ec):
    model_class, robot, _ = arm
    n = axes(model_class)
    model = robot.model()
    assert type(model) is getattr(t, model_class)
    assert type(getattr(t, model_class)(robot)) is type(model)

    joints = [0.1 * (i + 1) for i in range(n)]
    pose = model.calcFk(joints, ec)
    assert ec == {"ec": 0, "message": ec["message"]}
    assert len(pose.confData) == n and not all(v == 0 for v in pose.trans)
    solution = model.calcIk(pose, ec)
    assert ec["ec"] == 0 and len(solution) == n and all(isinstance(q, float) for q in solution)
    # Redundant arms and several solution branches: the solution need not be
    # `joints`, but it must reach the same pose.
    assert same_pose(model.calcFk(solution, ec), pose)
    assert model.calcIk(pose, ec) is not solution


def test_tool_set_moves_the_end(arm, ec):
    model_class, robot, _ = arm
    model = robot.model()
    joints = [0.05 * (i + 1) for i in range(axes(model_class))]
    tool_length = 0.1
    toolset = t.Toolset()
    toolset.end = t.Frame([0.0, 0.0, tool_length], [0.0, 0.0, 0.0])

    flange = model.calcFk(joints, ec)
    tool = model.calcFk(joints=joints, toolset=toolset, ec=ec)
    assert ec["ec"] == 0
    expected = [f + tool_length * z for f, z in zip(flange.trans, rotation_column_z(flange.rpy))]
    assert list(tool.trans) == pytest.approx(expected, abs=1e-9)

    solution = model.calcIk(tool, toolset, ec)
    assert ec["ec"] == 0
    assert same_pose(model.calcFk(solution, toolset, ec), tool)


@pytest.fixture(scope="module")
def cobot6(model_sims):
    sim = model_sims("VelmoRobot")
    for robot in connected_robot(t.Robot_T_Collaborative_6, sim.address, ""):
        yield robot, sim


# robot class (unconnected: model() sends nothing) -> class of its model
HANDED_OUT = {
    "QDX3Robot": "Model_0_3",
    "Robot_T_Industrial_4": "Model_0_4",
    "QDX4Robot": "Model_0_4",
    "StandardRobot": "Model_0_6",
    "Cobot_5": "Model_1_5",
    "VelmoKv5Robot": "Model_1_5",
    "Cobot_6": "Model_1_6",
    "VelmoRobot": "Model_1_6",
    "Cobot_7": "Model_1_7",
    "VelmoHnProRobot": "Model_1_7",
}


@pytest.mark.parametrize("robot_class", sorted(HANDED_OUT))
def test_every_robot_class_hands_out_its_model(robot_class, ec):
    robot = getattr(t, robot_class)()
    model_class = getattr(t, HANDED_OUT[robot_class])
    assert type(robot.model()) is model_class and type(model_class(robot)) is model_class
    others = [getattr(t, name) for name in set(HANDED_OUT.values()) if name != HANDED_OUT[robot_class]]
    for other in others:
        with pytest.raises(TypeError):
            other(robot)
    joints = [0.0] * axes(HANDED_OUT[robot_class])
    assert list(robot.model().calcFk(joints, ec).trans) == [0.0, 0.0, 0.0] and ec["ec"] != 0


class DictSubclass(dict):
    pass


def test_arguments_that_match_no_definition(cobot6, ec):
    robot, sim = cobot6
    model = t.Model_1_6(robot)
    ec["kept"] = "value"
    sim.clear_requests()
    refused = [
        lambda: model.calcFk([0.0] * 5, ec),
        lambda: model.calcFk([0.0] * 7, ec),
        lambda: model.calcFk("abcdef", ec),
        lambda: model.calcFk([0.0] * 6, None),
        lambda: model.calcFk([0.0] * 6, [], ec),
        lambda: model.calcFk([0.0] * 6, None, ec),
        lambda: model.calcIk(None, ec),
        lambda: model.calcIk(t.CartesianPosition(), "ec"),
        lambda: t.Model_1_6(None),
        lambda: t.Model_1_6(robot=robot),
        lambda: t.Model_1_6(),
        lambda: t.Model_0_6(robot),
        lambda: t.Model_1_7(robot),
        lambda: t.Model_0_3.calcFk(model, [0.0] * 3, ec),
    ]
    for call in refused:
        with pytest.raises(TypeError):
            call()
    assert ec == {"kept": "value"}
    assert sim.requests("sys.calc.fk") == [] and sim.requests("sys.calc.ik") == []


def test_arguments_converted(cobot6):
    robot, sim = cobot6
    model = robot.model()
    ec = DictSubclass(kept=1, ec="old")
    sim.clear_requests()
    pose = model.calcFk((0, 1, 0, 1, 0, 1), ec)
    assert ec["ec"] == 0 and isinstance(ec["ec"], int) and isinstance(ec["message"], str) and ec["kept"] == 1
    sent = sim.payloads("sys.calc.fk")[-1]
    sent = sent["jnt_pos"] if isinstance(sent, dict) else sent
    assert sent == [0.0, 1.0, 0.0, 1.0, 0.0, 1.0] and all(isinstance(q, float) for q in sent)

    pose.confData = [1, -1, 0]  # shorter than the axis count; the library pads a copy
    before = (list(pose.trans), list(pose.rpy), list(pose.confData))
    model.calcIk(posture=pose, ec=ec)
    assert isinstance(ec["ec"], int) and sim.requests("sys.calc.ik")
    assert (list(pose.trans), list(pose.rpy), list(pose.confData)) == before


def test_failures_go_to_ec(cobot6, ec):
    robot, sim = cobot6
    model = robot.model()
    sim.script("sys.calc.ik", once=True, error=-32)
    assert model.calcIk(t.CartesianPosition([0.4, 0, 0.4, 3.14, 0, 0]), ec) == [0.0] * 6
    assert ec["ec"] == -32
    sim.script("sys.calc.fk", once=True, wrong_type=True)
    pose = model.calcFk([0.0] * 6, ec)
    assert ec["ec"] != 0 and list(pose.trans) == [0.0, 0.0, 0.0]

    unconnected = t.Robot_T_Collaborative_6().model()
    assert unconnected.calcIk(t.CartesianPosition(), ec) == [0.0] * 6
    assert ec["ec"] != 0 and ec["message"]


def test_model_keeps_the_channel_until_it_goes():
    sim = SimController("--model", "QDX3Robot")
    try:
        robot = t.Robot_T_Industrial_3(sim.address, "")
        models = [robot.model(), robot.model()]
        assert models[0] is not models[1]
        del robot
        gc.collect()
        ec = {}
        models[0].calcFk([0.0, 0.1, 0.2], ec)
        assert ec["ec"] == 0 and sim.open_connections() == 1
        models.pop()
        gc.collect()
        models[0].calcFk([0.0, 0.1, 0.2], ec)
        assert ec["ec"] == 0
        models.clear()
        gc.collect()
        assert wait_until(lambda: sim.open_connections() == 0)
    finally:
        sim.close()


def test_waiting_model_releases_the_interpreter(cobot6, ec):
    robot, sim = cobot6
    model = robot.model()
    posture = t.CartesianPosition([0.4, 0, 0.4, 3.14, 0, 0])
    solution = answered_by_another_thread(sim, "sys.calc.ik", {"data": [0.5] * 6}, lambda: model.calcIk(posture, ec))
    assert ec["ec"] == 0, "the call kept the interpreter lock while waiting"
    assert solution == [0.5] * 6
