"""The state stream across a restart of the controller: the controller is
killed and started again on its address under a robot that streams, and the
stream comes back once the robot is connected again, whichever way that
happens. Where the robot is not connected, the stream says so rather than
hinting at the network's configuration. (The module has no real-time
controller: RtCommand mode is the C++ tests'.)"""

import datetime

import pytest

import tanduSDK_python as t
from sim_control import SimController
from waiting import STALL_DEADLINE, wait_until

MS = datetime.timedelta(milliseconds=1)
STALL = datetime.timedelta(seconds=STALL_DEADLINE)

# The robot classes with a real-time interface, by the model their controller reports.
CLASSES = {
    "VelmoRobot": t.VelmoRobot,
    "VelmoKv5Robot": t.VelmoKv5Robot,
    "VelmoHnProRobot": t.VelmoHnProRobot,
    "StandardRobot": t.StandardRobot,
}


def by_connect_with_ec(robot, ec):
    robot.connectToRobot(ec)
    return ec["ec"]


def by_connect_with_addresses(robot, ec, address):
    try:
        robot.connectToRobot(address, address)
    except RuntimeError:
        return 256
    return 0


# How the robot connects again: a call of the program's, or the robot's own
# reconnection (None: nothing to call).
PATHS = {
    "connectToRobot(ec)": lambda robot, ec, address: by_connect_with_ec(robot, ec),
    "connectToRobot(remoteIP, localIP)": by_connect_with_addresses,
    "the robot's own reconnection": None,
}

def drain(robot):
    """Reads what the killed controller sent before it died; nothing more comes."""
    while robot.updateRobotState(datetime.timedelta(milliseconds=50)) > 0:
        pass


@pytest.mark.parametrize("path", PATHS)
@pytest.mark.parametrize("model", CLASSES)
def test_stream_comes_back_after_the_controller_restarts(model, path, ec):
    sim = SimController("--model", model)
    address = sim.address
    connect_again = PATHS[path]
    try:
        # The state goes to the controller's address, not to the one the
        # command connection goes out from, where a controller told nothing
        # would send it.
        robot = CLASSES[model](address, address)
        robot.setMotionControlMode(t.MotionControlMode.NrtCommandMode, ec)
        assert ec["ec"] == 0
        robot.startReceiveRobotState(MS, ["q_m"])
        assert robot.updateRobotState(STALL) > 0

        sim.process.kill()
        sim.process.wait()
        sim.disconnect()
        drain(robot)
        if connect_again is not None:
            assert connect_again(robot, ec, address) != 0
            with pytest.raises(RuntimeError, match="interrupted"):
                robot.updateRobotState(MS)

        sim = SimController("--model", model, address=address)
        if connect_again is not None:
            assert connect_again(robot, ec, address) == 0
        assert wait_until(lambda: robot.updateRobotState(datetime.timedelta(milliseconds=100)) > 0)
        assert sim.payloads("eci.ip")[-1] == address
        robot.stopReceiveRobotState()
        assert len(sim.requests("eci.pub.stop")) == 1
        robot.disconnectFromRobot(ec)
    finally:
        sim.close()
