import os
import subprocess
import sys
import textwrap

import pytest

from waiting import RUN_DEADLINE

# The library writes its log folders into the working directory, and the
# scripts the tests start in fresh interpreters inherit it: the run moves to
# a scratch directory (below), so the module path must not depend on where
# it started.
sys.path[:] = [os.path.abspath(entry) for entry in sys.path]
if os.environ.get("PYTHONPATH"):
    os.environ["PYTHONPATH"] = os.pathsep.join(
        os.path.abspath(entry) for entry in os.environ["PYTHONPATH"].split(os.pathsep) if entry
    )


@pytest.fixture(scope="session", autouse=True)
def scratch_directory(tmp_path_factory):
    """Runs the whole session in a directory of its own, so that the log
    folders the library writes stay out of the source tree."""
    started_in = os.getcwd()
    os.chdir(tmp_path_factory.mktemp("cwd"))
    yield
    os.chdir(started_in)


@pytest.fixture
def run_python():
    """Runs a script in a fresh interpreter with this process's module path;
    returns the completed process. A hang fails the test after `timeout`."""

    def run(script, timeout=RUN_DEADLINE):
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
def model_sims():
    """model_sims(model): a simulated controller reporting the robot class
    `model`, one per model, started when first asked for."""
    from sim_control import SimController

    started = {}

    def get(model):
        if model not in started:
            started[model] = SimController("--model", model)
        return started[model]

    yield get
    for controller in started.values():
        controller.close()


def connected_robot(cls, *addresses, mode=None):
    """For a fixture: yields a robot of `cls` connected to `addresses`, in
    motion-control `mode` and powered when a mode is given, and disconnects
    it afterwards."""
    robot = cls(*addresses)
    if mode is not None:
        ec = {}
        robot.setMotionControlMode(mode, ec)
        assert ec["ec"] == 0, ec
        # The controller moves a powered robot only, as a real one.
        robot.setPowerState(True, ec)
        assert ec["ec"] == 0, ec
    yield robot
    robot.disconnectFromRobot({})


@pytest.fixture(scope="module")
def robot(sim):
    """A robot connected to `sim`, in non-real-time command mode."""
    import tanduSDK_python as t

    yield from connected_robot(t.Robot_T_Collaborative_7, sim.address, "", mode=t.MotionControlMode.NrtCommandMode)


@pytest.fixture
def ec():
    return {}
