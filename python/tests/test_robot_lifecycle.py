"""Deleting or disconnecting a robot while its move-execution callback runs
or waits for the interpreter lock; each case runs in a fresh interpreter, so
that a deadlock fails the test by its time-out instead of hanging the run.
The controller belongs to the test process and outlives a killed script."""

import sys

import pytest

SCRIPT = r"""
import sys, threading
sys.path[:0] = {paths!r}
import tanduSDK_python as t

robots = [t.Robot_T_Collaborative_7({address!r}, "")]
ec = {{}}
robots[0].setMotionControlMode(t.MotionControlMode.NrtCommandMode, ec)
entered, release, after = threading.Event(), threading.Event(), threading.Event()

def on_move(info):
    entered.set()
    release.wait(10)
    {in_callback}
    after.set()

robots[0].setEventWatcher(t.Event.moveExecution, on_move, ec)
box = t.PyString()
robots[0].moveAppend(t.MoveAbsJCommand(t.JointPosition([0.1] * 7)), box, ec)
robots[0].moveStart(ec)
assert entered.wait(10), "no feedback"
release.set()
{then}
assert after.wait(10), "callback did not finish"
print("done")
"""

CASES = {
    # the lock is held by the deleting thread while the callback wants it back
    "delete": ("pass", "robots.clear()"),
    "disconnect": ("pass", "robots[0].disconnectFromRobot({{}})"),
    # the callback drops the last reference on the thread the robot joins
    "last reference in callback": ("robots.clear()", "pass"),
    "disconnect in callback": ("robots[0].disconnectFromRobot({})", "pass"),
}


@pytest.mark.timeout(60)
@pytest.mark.parametrize("case", CASES)
def test_robot_ends_while_callback_runs(run_python, sim, case):
    in_callback, then = CASES[case]
    script = SCRIPT.format(
        paths=sys.path, address=sim.address, in_callback=in_callback, then=then.replace("{{}}", "{}")
    )
    result = run_python(script, timeout=30)
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout.strip().endswith("done")
