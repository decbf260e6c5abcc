"""Python threads reaching one robot at once, since the adapters release the
interpreter lock: the state stream stopped while another thread reads it,
and lifecycle calls beside requests. Each case runs in a fresh interpreter,
so that a crash fails the test instead of ending the run."""

import sys

import pytest

from waiting import RUN_DEADLINE

PRELUDE = r"""
import datetime, sys, threading, time
sys.path[:0] = {paths!r}
import tanduSDK_python as t
from waiting import STALL_DEADLINE

def rounds_within(least, seconds):
    # Whether to go on after `done` rounds: `least` rounds however long they
    # take (a busy machine makes them slow, not wrong), more while `seconds`
    # last.
    deadline = time.monotonic() + seconds
    return lambda done: done < least or time.monotonic() < deadline
"""

# One thread waits in updateRobotState all along; the main thread stops the
# stream under it and starts it again, round after round.
STOP_WHILE_READING = PRELUDE + r"""
robot = t.Cobot_7({address!r}, {address!r})
rounds, errors = 0, []
more = rounds_within(5, 20)
while rounds < {rounds} and more(rounds):
    robot.startReceiveRobotState(datetime.timedelta(milliseconds=1), ["q_m"])
    reading, ended = threading.Event(), []

    def read():
        reading.set()
        while True:
            try:
                robot.updateRobotState(datetime.timedelta(milliseconds=50))
            except RuntimeError as error:
                ended.append(str(error))
                return

    reader = threading.Thread(target=read)
    reader.start()
    reading.wait(STALL_DEADLINE)
    robot.stopReceiveRobotState()
    reader.join(STALL_DEADLINE)
    assert not reader.is_alive(), "the reader did not return"
    errors += ended
    rounds += 1
assert len(errors) == rounds, (rounds, errors)
print("rounds", rounds, "errors", sorted(set(errors)))
print("done")
"""


# Requests on several threads while another thread disconnects, connects and
# switches the motion-control mode over and over. Each request reports
# success or a failure in its `ec`; none crashes or hangs.
LIFECYCLE_BESIDE_REQUESTS = PRELUDE + r"""
robot = t.Cobot_7({address!r}, "")
stop = threading.Event()
failures = []

def requests():
    ec = {{}}
    try:
        while not stop.is_set():
            robot.robotInfo(ec)
            robot.operateMode(ec)
            robot.jointPos(ec)
            robot.moveReset(ec)
            robot.runProject(ec)
            robot.queryEventInfo(t.Event.moveExecution, ec)
            assert isinstance(ec["ec"], int) and isinstance(ec["message"], str)
    except BaseException as error:
        failures.append(repr(error))

threads = [threading.Thread(target=requests) for _ in range(3)]
for thread in threads:
    thread.start()
more, cycles, ec = rounds_within(3, 10), 0, {{}}
while cycles < {rounds} and more(cycles):
    robot.disconnectFromRobot(ec)
    robot.connectToRobot(ec)
    assert ec["ec"] == 0, ec
    robot.setMotionControlMode(t.MotionControlMode.NrtQLTask, ec)
    robot.setMotionControlMode(t.MotionControlMode.NrtCommandMode, ec)
    cycles += 1
stop.set()
for thread in threads:
    thread.join(STALL_DEADLINE)
assert not any(thread.is_alive() for thread in threads), "a request thread hangs"
assert not failures, failures
robot.disconnectFromRobot(ec)
print("done")
"""


# Eight threads keep the robot busy with calls the controller answers after
# 20 ms while the main thread switches the motion-control mode: the switch
# waits only for the calls under way when it came, not for the ones the busy
# threads start after it. Its first request (to the controller, after the
# state query of the calls) follows at most one call per thread.
LIFECYCLE_BESIDE_BUSY_THREADS = PRELUDE + r"""
from sim_control import SimClient
from waiting import wait_until
sim = SimClient({address!r}, {control_port})
sim.script("sys.mode", value=0, delay_ms=20)
robot = t.Cobot_7({address!r}, "")
stop, calls = threading.Event(), []

def busy():
    ec = {{}}
    while not stop.is_set():
        robot.operateMode(ec)
        calls.append(None)

threads = [threading.Thread(target=busy, daemon=True) for _ in range(8)]
for thread in threads:
    thread.start()
more, rounds, ec = rounds_within(3, 20), 0, {{}}
while rounds < {rounds} and more(rounds):
    assert wait_until(lambda: len(calls) >= 16 * (rounds + 1)), len(calls)
    sim.clear_requests()
    # Its time is not measured: a switch that waited for calls started after
    # it would show below as more than one call per thread ahead of its first
    # request, or would never return.
    robot.setMotionControlMode(t.MotionControlMode.NrtCommandMode, ec)
    assert ec["ec"] == 0, ec
    keys = [request["key"] for request in sim.requests()]
    # setMotionControlMode's own query of the operation state
    passed = keys.index("sys.state")
    assert keys[:passed].count("sys.mode") <= 8, keys
    rounds += 1
stop.set()
for thread in threads:
    thread.join(STALL_DEADLINE)
sim.clear_scripts()
print("done")
"""


CASES = {
    "stop the state stream while another thread reads": (STOP_WHILE_READING, 30),
    "lifecycle calls beside requests": (LIFECYCLE_BESIDE_REQUESTS, 30),
    "lifecycle call beside busy threads": (LIFECYCLE_BESIDE_BUSY_THREADS, 5),
}


@pytest.mark.timeout(2 * RUN_DEADLINE)
@pytest.mark.parametrize("case", CASES)
def test_threads_on_one_robot(run_python, sim, case):
    script, rounds = CASES[case]
    values = dict(paths=sys.path, address=sim.address, control_port=sim.control_port, rounds=rounds)
    result = run_python(script.format(**values))
    assert result.returncode == 0, result.stdout + result.stderr
    assert "done" in result.stdout.splitlines()
