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



# The last reference to a robot, or to an object it handed out, goes on the
# motion queue's notification thread while it delivers moveExecution: inside
# the callable, or as the delivery lets go of what it held after the callable
# returned. A robot deleted on that thread would join the thread deleting it.
RELEASE_SCRIPT = r"""
import os, sys, threading, weakref
sys.path[:0] = {paths!r}
import tanduSDK_python as t
from waiting import wait_until

def task_count():
    return len(os.listdir("/proc/self/task"))

# The process-wide log flush worker starts with the first connection and stays.
t.Cobot_7({address!r}, "").disconnectFromRobot({{}})
threads_before = task_count()

holder = [t.Cobot_7({address!r}, "")]
gone = weakref.ref(holder[0])
ec = {{}}
holder[0].setMotionControlMode(t.MotionControlMode.NrtCommandMode, ec)
entered, release, after = threading.Event(), threading.Event(), threading.Event()

def hand_out(robot):
    return {{"robot": lambda: robot, "model": robot.model, "force control": robot.forceControl,
            "arc welding": robot.arcwelding}}[{held!r}]()

def make_callback():
    kept = []
    def on_move(info):
        if not holder:
            return
        entered.set()
        release.wait(10)
        robot = holder.pop()
        held = hand_out(robot)
        {release_point}
    return on_move

holder[0].setEventWatcher(t.Event.moveExecution, make_callback(), ec)
holder[0].moveAppend(t.MoveAbsJCommand(t.JointPosition([0.1] * 7)), t.PyString(), ec)
holder[0].moveStart(ec)
assert entered.wait(10), "no feedback"
release.set()
assert after.wait(10), "callback did not finish"
assert wait_until(lambda: gone() is None, 10), "robot object still alive"
# Every thread of the robot and of its channel has ended: it was deleted.
assert wait_until(lambda: task_count() <= threads_before, 10), (task_count(), threads_before)
print("done")
"""

RELEASE_POINTS = {
    # the callable's copy, after the callable emptied its own slot
    "callable": "kept.append(held); robot.setNoneEventWatcher(t.Event.moveExecution, {}); after.set()",
    # the traceback of the exception the callable raised, with its frame
    "traceback": "after.set(); raise RuntimeError('the traceback holds the frame')",
    # the information dict, where the callable stored it
    "information dict": "info['held'] = held; after.set()",
}

RELEASE_CASES = [("robot", point) for point in RELEASE_POINTS] + [
    (held, "information dict") for held in ("model", "force control", "arc welding")
]


@pytest.mark.timeout(60)
@pytest.mark.parametrize("held, point", RELEASE_CASES)
def test_last_reference_goes_on_a_library_thread(run_python, sim, held, point):
    script = RELEASE_SCRIPT.format(paths=sys.path, address=sim.address, held=held, release_point=RELEASE_POINTS[point])
    result = run_python(script, timeout=45)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "done" in result.stdout.splitlines()
