import os
import subprocess
import sys
import textwrap

import pytest


@pytest.fixture
def run_python():
    """Runs a script in a fresh interpreter with this process's module path;
    returns the completed process. A hang fails the test after `timeout`."""

    def run(script, timeout=30):
        return subprocess.run(
            [sys.executable, "-c", textwrap.dedent(script)],
            capture_output=True,
            text=True,
            timeout=timeout,
            env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)),
        )

    return run


@pytest.fixture(scope="module")
def sim():
    """A simulated 7-axis collaborative controller of the test module's own."""
    from sim_control import SimController

    controller = SimController()
    yield controller
    controller.close()


@pytest.fixture(scope="module")
def robot(sim):
    """A robot connected to `sim`, in non-real-time command mode."""
    import tanduSDK_python as t

    connected = t.Robot_T_Collaborative_7(sim.address, "")
    ec = {}
    connected.setMotionControlMode(t.MotionControlMode.NrtCommandMode, ec)
    assert ec["ec"] == 0, ec
    yield connected
    connected.disconnectFromRobot({})


@pytest.fixture
def ec():
    return {}
