"""The force-control classes against the simulated controller: the requests
each method sends, the argument rules, the end-torque boxes, reset, the
channel share, and waits that leave the interpreter to other threads."""

import gc
import sys
import threading

import pytest

import tanduSDK_python as t
from conftest import connected_robot
from sim_control import SimController
from waiting import STALL_DEADLINE, answered_by_another_thread, wait_until

# axis count -> (robot class, controller model the simulator plays)
COBOTS = {5: ("Cobot_5", "VelmoKv5Robot"), 6: ("Cobot_6", "VelmoRobot"), 7: ("Cobot_7", "VelmoHnProRobot")}


@pytest.fixture(scope="module", params=sorted(COBOTS), ids=lambda n: "axes%d" % n)
def cobot(request, model_sims):
    """(axis count, connected robot, simulator)."""
    robot_class, controller = COBOTS[request.param]
    sim = model_sims(controller)
    for robot in connected_robot(getattr(t, robot_class), sim.address, ""):
        yield request.param, robot, sim


def force_control_class(n):
    return getattr(t, "PyForceControl%d" % n)


def joints(n, first=1.0):
    return [first + i for i in range(n)]


# method, arguments before ec (n: axis count), key, "cmd" of the body or None
COMMANDS = [
    ("fcInit", lambda n: [t.FrameType.tool], "eci.fc.init", None),
    ("setControlType", lambda n: [1], "eci.fc.set", "control_type"),
    ("setCartesianStiffness", lambda n: [[1000, 1000, 500, 50, 50, 50]], "eci.fc.set", "cart_stiff"),
    ("setCartesianNullspaceStiffness", lambda n: [2.5], "eci.fc.set", "cart_ns_stiff"),
    ("setJointStiffness", lambda n: [joints(n, 100.0)], "eci.fc.set", "joint_stiff"),
    ("fcStart", lambda n: [], "eci.fc.start", None),
    ("setLoad", lambda n: [t.Load(1.5, [0.0, 0.0, 0.05], [0.0, 0.0, 0.0])], "eci.fc.set", "load"),
    ("setCartesianDesiredForce", lambda n: [(0, 0, -10, 0, 0, 0)], "eci.fc.set", "cart_force"),
    ("setJointDesiredTorque", lambda n: [joints(n)], "eci.fc.set", "joint_trq"),
    ("setSineOverlay", lambda n: [2, 1.0, 0.5, 0.0, 1.0], "eci.fc.set", "sine_overlay"),
    ("setLissajousOverlay", lambda n: [0, 1.0, 0.5, 1.0, 0.25, 0.1], "eci.fc.set", "lissajous_overlay"),
    ("startOverlay", lambda n: [], "eci.fc.overlay", "start"),
    ("pauseOverlay", lambda n: [], "eci.fc.overlay", "pause"),
    ("restartOverlay", lambda n: [], "eci.fc.overlay", "restart"),
    ("stopOverlay", lambda n: [], "eci.fc.overlay", "stop"),
    ("setForceCondition", lambda n: [[-20, 20, -20, 20, -15, 15], True, 5.0], "eci.fc.set", "force_cond"),
    ("setTorqueCondition", lambda n: [[-2, 2, -2, 2, -1, 1], False, 5], "eci.fc.set", "torque_cond"),
    (
        "setPoseBoxCondition",
        lambda n: [t.Frame([0.1, 0.0, 0.2], [0.0, 0.0, 0.0]), [-0.1, 0.1, -0.1, 0.1, 0.0, 0.3], True, 5.0],
        "eci.fc.set",
        "posbox_cond",
    ),
    ("waitCondition", lambda n: [], "eci.fc.cond", "wait"),
    ("setCartesianMaxVel", lambda n: [[0.5, 0.5, 0.5, 1.0, 1.0, 1.0]], "eci.fc.monitor", "cart_vel_max"),
    ("setJointMaxVel", lambda n: [joints(n, 0.5)], "eci.fc.monitor", "joint_vel_max"),
    ("setJointMaxMomentum", lambda n: [joints(n, 2.0)], "eci.fc.monitor", "joint_momentum_max"),
    ("setJointMaxEnergy", lambda n: [joints(n, 3.0)], "eci.fc.monitor", "joint_energy_max"),
    ("fcMonitor", lambda n: [True], "eci.fc.monitor", "monitor"),
    ("fcStop", lambda n: [], "eci.fc.stop", None),
]


def test_every_command_reaches_the_controller(cobot):
    n, robot, sim = cobot
    fc = robot.forceControl()
    assert type(fc) is force_control_class(n)
    for method, arguments, key, cmd in COMMANDS:
        sim.clear_requests()
        ec = {"kept": True}
        assert getattr(fc, method)(*arguments(n), ec) is None
        assert ec == {"kept": True, "ec": 0, "message": ec["message"]}, method
        sent = sim.requests()
        assert [request["key"] for request in sent] == [key], method
        if cmd is not None:
            assert sent[0]["payload"]["cmd"] == cmd, method


def test_values_arrive_as_given(cobot, ec):
    n, robot, sim = cobot
    fc = force_control_class(n)(robot)
    sim.clear_requests()
    fc.setJointMaxVel([0.5 * (i + 1) for i in range(n)], ec)
    fc.setControlType(type=1, ec=ec)
    fc.fcMonitor(enable=False, ec=ec)
    fc.fcInit(frame_type=t.FrameType.flange, ec=ec)
    params = [request["payload"] for request in sim.requests()]
    assert ec["ec"] == 0
    flat = str(params[0])
    assert all(str(0.5 * (i + 1)) in flat for i in range(n))
    assert params[1]["param"]["type"] == "cart"
    assert params[2]["param"]["enable"] is False
    assert params[3]["frame"] == "flange"


def test_arguments_that_match_no_definition(cobot):
    n, robot, sim = cobot
    cls = force_control_class(n)
    fc = cls(robot)
    ec = {"kept": 1}
    sim.clear_requests()
    other = force_control_class(5 if n != 5 else 6)
    refused = [
        lambda: fc.setJointStiffness([1.0] * (n - 1), ec),
        lambda: fc.setJointStiffness([1.0] * (n + 1), ec),
        lambda: fc.setCartesianStiffness([1.0] * n if n != 6 else [1.0] * 7, ec),
        lambda: fc.setControlType(1.0, ec),
        lambda: fc.setLoad(None, ec),
        lambda: fc.fcInit(0, ec),
        lambda: fc.fcStart(None),
        lambda: fc.fcStart([]),
        lambda: fc.getEndTorque(t.FrameType.world, [], [], [], [], ec),
        lambda: cls(None),
        lambda: cls(robot=robot),
        lambda: other(robot),
    ]
    for call in refused:
        with pytest.raises(TypeError):
            call()
    assert ec == {"kept": 1} and sim.requests() == []


def test_library_refusals_go_to_ec(cobot, ec):
    n, robot, sim = cobot
    fc = robot.forceControl()
    sim.clear_requests()
    assert fc.setSineOverlay(3, 1.0, 0.5, 0.0, 1.0, ec) is None
    assert ec["ec"] == 258 and ec["message"]
    fc.setForceCondition([-1, 1, -1, 1, -1, 1], True, 0.5, ec)
    assert ec["ec"] == 258
    assert sim.requests("eci.fc.set") == []
    sim.script("eci.fc.start", once=True, code=-5)
    fc.fcStart(ec)
    assert ec["ec"] == -5


def test_end_torque_boxes(cobot, ec):
    n, robot, _ = cobot
    fc = robot.forceControl()
    boxes = [t.PyTypeVectorDouble([9.0] * 9) for _ in range(4)]
    fc.getEndTorque(t.FrameType.world, *boxes, ec)
    assert ec["ec"] == 0
    joint, external, torque, force = [box.content() for box in boxes]
    assert joint == pytest.approx([1.0 + 0.5 * i for i in range(n)])
    assert external == pytest.approx([0.1 + 0.05 * i for i in range(n)])
    assert torque == pytest.approx([0.25, -0.5, 0.75]) and force == pytest.approx([1.5, -2.5, 3.5])

    fc.getEndTorque(ref_type=t.FrameType.flange, joint_torque_measured=boxes[0], external_torque_measured=boxes[1],
                    cart_torque=boxes[2], cart_force=boxes[3], ec=ec)
    assert ec["ec"] == 0 and boxes[3].content() == pytest.approx([3.0, -5.0, 7.0])

    fc.getEndTorque(t.FrameType.base, *boxes, ec)
    assert ec["ec"] != 0
    assert [len(box.content()) for box in boxes] == [n, n, 3, 3]


def test_reset_and_independent_objects(cobot, ec):
    n, robot, sim = cobot
    sim.clear_requests()
    first, second = robot.forceControl(), force_control_class(n)(robot)
    assert len(sim.requests("eci.fc.set_callback")) == 2
    first.reset()
    first.reset()
    with pytest.raises(RuntimeError):
        first.fcStart(ec)
    with pytest.raises(RuntimeError):
        first.getEndTorque(t.FrameType.world, *[t.PyTypeVectorDouble() for _ in range(4)], ec)
    assert ec == {}
    second.fcStart(ec)
    assert ec["ec"] == 0


def test_wait_leaves_the_interpreter_to_other_threads(cobot, ec):
    n, robot, sim = cobot
    fc = robot.forceControl()
    fc.setForceCondition([-20, 20, -20, 20, -15, 15], True, 1.0, ec)
    answered_by_another_thread(sim, "eci.fc.cond", 0, lambda: fc.waitCondition(ec))
    assert ec["ec"] == 0, "the wait kept the interpreter lock"


def test_reset_during_a_wait(cobot):
    n, robot, sim = cobot
    fc = robot.forceControl()
    sim.script("eci.fc.cond", once=True, code=0, delay_ms=300)
    sim.clear_requests()
    waited = {}
    waiter = threading.Thread(target=fc.waitCondition, args=(waited,))
    waiter.start()
    sim.wait_request("eci.fc.cond")
    fc.reset()  # returns at once; the wait keeps its object until it ends
    with pytest.raises(RuntimeError):
        fc.fcStop({})
    waiter.join(STALL_DEADLINE)
    assert not waiter.is_alive() and waited["ec"] == 0


def test_force_control_keeps_the_channel_until_it_goes():
    sim = SimController("--model", "VelmoRobot")
    try:
        robot = t.VelmoRobot(sim.address, "")
        kept = [t.PyForceControl6(robot), robot.forceControl()]
        with pytest.raises(TypeError):
            t.PyForceControl5(robot)
        with pytest.raises(TypeError):
            t.PyForceControl7(robot)
        del robot
        gc.collect()
        ec = {}
        kept[0].fcInit(t.FrameType.world, ec)
        assert ec["ec"] == 0 and sim.open_connections() == 1
        kept[0].reset()
        kept[1].fcInit(t.FrameType.world, ec)
        assert ec["ec"] == 0 and sim.open_connections() == 1
        kept.pop()
        gc.collect()
        assert wait_until(lambda: sim.open_connections() == 0)
    finally:
        sim.close()


INTERRUPTED_WAIT = r"""
import os, signal, sys, threading, time
sys.path[:0] = {paths!r}
import tanduSDK_python as t
from sim_control import SimController
from waiting import STALL_DEADLINE

sim = SimController("--model", "VelmoRobot")
robot = t.Cobot_6(sim.address, "")
fc = robot.forceControl()
sim.script("eci.fc.cond", once=True, code=0, delay_ms=400)
ec = {{}}
# The interpreter installs this handler only when it starts with SIGINT not
# ignored, which a background job of a shell does not.
signal.signal(signal.SIGINT, signal.default_int_handler)
threading.Timer(0.1, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
started = time.monotonic()
try:
    fc.waitCondition(ec)
    time.sleep(STALL_DEADLINE)  # the interruption comes here at the latest
    print("not interrupted")
except KeyboardInterrupt:
    print("interrupted after %.2f s, ec %s" % (time.monotonic() - started, ec.get("ec")))
robot.disconnectFromRobot({{}})
sim.close()
"""


def test_interrupt_during_a_wait_arrives_when_it_returns(run_python):
    result = run_python(INTERRUPTED_WAIT.format(paths=sys.path))
    assert result.returncode == 0, result.stdout + result.stderr
    words = result.stdout.split()
    assert words[:2] == ["interrupted", "after"], result.stdout
    assert float(words[2]) >= 0.35 and words[-1] == "0"
