"""Deleting or disconnecting a robot while its move-execution callback runs
or waits for the interpreter lock; each case runs in a fresh interpreter, so
that a deadlock fails the test by its time-out instead of hanging the run.
The controller belongs to the test process and outlives a killed script."""

import os
import sys

import pytest

from waiting import RUN_DEADLINE

SCRIPT = r"""
import sys, threading
sys.path[:0] = {paths!r}
import tanduSDK_python as t
from waiting import STALL_DEADLINE

robots = [t.Robot_T_Collaborative_7({address!r}, "")]
ec = {{}}
robots[0].setMotionControlMode(t.MotionControlMode.NrtCommandMode, ec)
robots[0].setPowerState(True, ec)
entered, release, after = threading.Event(), threading.Event(), threading.Event()

def on_move(info):
    entered.set()
    release.wait(STALL_DEADLINE)
    {in_callback}
    after.set()

robots[0].setEventWatcher(t.Event.moveExecution, on_move, ec)
box = t.PyString()
robots[0].moveAppend(t.MoveAbsJCommand(t.JointPosition([0.1] * 7)), box, ec)
robots[0].moveStart(ec)
assert entered.wait(STALL_DEADLINE), "no feedback"
release.set()
{then}
assert after.wait(STALL_DEADLINE), "callback did not finish"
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


@pytest.mark.timeout(2 * RUN_DEADLINE)
@pytest.mark.parametrize("case", CASES)
def test_robot_ends_while_callback_runs(run_python, sim, case):
    in_callback, then = CASES[case]
    script = SCRIPT.format(
        paths=sys.path, address=sim.address, in_callback=in_callback, then=then.replace("{{}}", "{}")
    )
    result = run_python(script)
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout.strip().endswith("done")



# A callback that hands a lifecycle call of its own robot to another thread
# and waits for it waits for itself: the lifecycle call waits for the
# callback's end. The program cannot end by itself; Ctrl-C, pressed as a
# user would until it does, must end it, through the main thread's wait, the
# wait for the handing thread and the exit's wait for the callback.
CALLBACK_WAITS_FOR_ITS_OWN_DISCONNECTION = r"""
import signal, sys, threading
sys.path[:0] = {paths!r}
import tanduSDK_python as t

# The handler Python installs itself unless it started with SIGINT ignored.
signal.signal(signal.SIGINT, signal.default_int_handler)
robot = t.Cobot_7({address!r}, "")

def on_safety(info):
    worker = threading.Thread(target=robot.disconnectFromRobot, args=({{}},))
    worker.start()
    print("waiting", flush=True)
    worker.join()

ec = {{}}
robot.setEventWatcher(t.Event.safety, on_safety, ec)
assert ec["ec"] == 0, ec
print("armed", flush=True)
threading.Event().wait()
"""


@pytest.mark.timeout(2 * RUN_DEADLINE)
def test_ctrl_c_ends_a_program_whose_callback_waits_for_itself(sim):
    import signal
    import subprocess
    import time

    from waiting import STALL_DEADLINE

    script = CALLBACK_WAITS_FOR_ITS_OWN_DISCONNECTION.format(paths=sys.path, address=sim.address)
    program = subprocess.Popen(
        [sys.executable, "-c", script],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)),
    )
    presses = 0
    try:
        assert program.stdout.readline().strip() == "armed"
        sim.notify("safety.event.collision", True)
        assert program.stdout.readline().strip() == "waiting"
        deadline = time.monotonic() + STALL_DEADLINE
        while program.poll() is None and time.monotonic() < deadline:
            program.send_signal(signal.SIGINT)
            presses += 1
            try:
                program.wait(timeout=0.5)
            except subprocess.TimeoutExpired:
                pass
        ended = program.poll() is not None
    finally:
        if program.poll() is None:
            program.kill()
        out, err = program.communicate()
    assert ended, "still running after %d presses of Ctrl-C\n%s%s" % (presses, out, err)
    assert program.returncode in (-signal.SIGINT, 128 + signal.SIGINT), (program.returncode, out + err)
    # It said what it waited for.
    assert "event callbacks of safety" in err, err


# The last reference to a robot, or to an object it handed out, goes on the
# motion queue's notification thread while it delivers moveExecution: inside
# the callable, or as the delivery lets go of what it held after the callable
# returned. A robot deleted on that thread would join the thread deleting it.
RELEASE_SCRIPT = r"""
import os, sys, threading, weakref
sys.path[:0] = {paths!r}
import tanduSDK_python as t
from waiting import STALL_DEADLINE, wait_until

def task_count():
    return len(os.listdir("/proc/self/task"))

# The process-wide log flush worker starts with the first connection and stays.
t.Cobot_7({address!r}, "").disconnectFromRobot({{}})
threads_before = task_count()

holder = [t.Cobot_7({address!r}, "")]
gone = weakref.ref(holder[0])
ec = {{}}
holder[0].setMotionControlMode(t.MotionControlMode.NrtCommandMode, ec)
holder[0].setPowerState(True, ec)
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
        release.wait(STALL_DEADLINE)
        robot = holder.pop()
        held = hand_out(robot)
        {release_point}
    return on_move

holder[0].setEventWatcher(t.Event.moveExecution, make_callback(), ec)
holder[0].moveAppend(t.MoveAbsJCommand(t.JointPosition([0.1] * 7)), t.PyString(), ec)
holder[0].moveStart(ec)
assert entered.wait(STALL_DEADLINE), "no feedback"
release.set()
assert after.wait(STALL_DEADLINE), "callback did not finish"
assert wait_until(lambda: gone() is None), "robot object still alive"
# Every thread of the robot and of its channel has ended: it was deleted.
assert wait_until(lambda: task_count() <= threads_before), (task_count(), threads_before)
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


@pytest.mark.timeout(2 * RUN_DEADLINE)
@pytest.mark.parametrize("held, point", RELEASE_CASES)
def test_last_reference_goes_on_a_library_thread(run_python, sim, held, point):
    script = RELEASE_SCRIPT.format(paths=sys.path, address=sim.address, held=held, release_point=RELEASE_POINTS[point])
    result = run_python(script)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "done" in result.stdout.splitlines()


# Programs that end, or meet a lifecycle call, while other threads are inside
# calls or callbacks. Each case runs in fresh interpreters, several at once,
# each against a controller of its own, which the script reaches through
# `sim` too and which outlives it; `check` then reads what reached the
# controller.
EDGE_PRELUDE = r"""
import datetime, os, sys, threading, time
sys.path[:0] = $paths
import tanduSDK_python as t
from forking import in_forked_child, quiet_before_fork, wait_for_child
from sim_control import SimClient
from waiting import RUN_DEADLINE, STALL_DEADLINE, wait_until

sim = SimClient($address, $control_port)
ec = {}

def moving_robot(on_move, local="", before_start=lambda robot: None):
    # A robot whose moveExecution callback `on_move` starts running soon.
    robot = t.Cobot_7($address, local)
    robot.setMotionControlMode(t.MotionControlMode.NrtCommandMode, ec)
    robot.setPowerState(True, ec)
    before_start(robot)
    robot.setEventWatcher(t.Event.moveExecution, on_move, ec)
    robot.moveAppend(t.MoveAbsJCommand(t.JointPosition([0.1] * 7)), t.PyString(), ec)
    robot.moveStart(ec)
    return robot

def drop_moving_robot_in_callback(state, delay_ms, local="", before_start=lambda robot: None):
    # A moving robot whose first moveExecution callback makes the controller
    # answer the state query late (`state` after `delay_ms`) and drops the
    # last reference to the robot; returns once it has.
    robots, dropped = [], threading.Event()

    def on_move(info):
        if robots:
            sim.script("sys.state", once=True, value=state, delay_ms=delay_ms)
            robots.clear()
            dropped.set()

    def keep(robot):
        before_start(robot)
        robots.append(robot)

    moving_robot(on_move, local=local, before_start=keep)
    assert dropped.wait(STALL_DEADLINE), "no feedback"
"""

# A daemon monitor inside a call that releases the interpreter lock when the
# main thread ends: it must not come back into the finalising interpreter.
DAEMON_IN_CALL = EDGE_PRELUDE + r"""
robot = t.Cobot_7($address, $address)
calls = []

def monitor(read):
    while True:
        read()
        calls.append(None)

readers = {
    "request": lambda: robot.jointPos({}),
    "state stream": lambda: robot.updateRobotState(datetime.timedelta(milliseconds=1)),
}
robot.startReceiveRobotState(datetime.timedelta(milliseconds=1), ["q_m"])
for read in readers.values():
    threading.Thread(target=monitor, args=(read,), daemon=True).start()
assert wait_until(lambda: len(calls) >= 50), len(calls)
print("done")
"""

# A slow callback still running when the main thread ends finishes.
SLOW_CALLBACK_AT_EXIT = EDGE_PRELUDE + r"""
entered = threading.Event()

def on_move(info):
    if entered.is_set():
        return
    entered.set()
    time.sleep(3)  # the slow callback under test
    print("callback finished", flush=True)

robot = moving_robot(on_move)
assert entered.wait(STALL_DEADLINE), "no feedback"
print("done")
"""

# The callback waits for a call that it hands to a pool thread while the main
# thread disconnects, which joins the thread delivering the callback.
POOL_CALL_BESIDE_DISCONNECT = EDGE_PRELUDE + r"""
from concurrent.futures import ThreadPoolExecutor

pool = ThreadPoolExecutor(1)
robot = None
for round in range(3):
    entered, disconnecting, results = threading.Event(), threading.Event(), []

    def on_move(info, entered=entered, disconnecting=disconnecting, results=results):
        if entered.is_set():
            return
        entered.set()
        assert disconnecting.wait(STALL_DEADLINE)
        results.append(pool.submit(robot.jointPos, {}).result(timeout=STALL_DEADLINE))

    if robot is None:
        robot = moving_robot(on_move)
    else:
        robot.connectToRobot(ec)
        assert ec["ec"] == 0, ec
        robot.setMotionControlMode(t.MotionControlMode.NrtCommandMode, ec)
        robot.setPowerState(True, ec)
        robot.setEventWatcher(t.Event.moveExecution, on_move, ec)
        robot.moveAppend(t.MoveAbsJCommand(t.JointPosition([0.1] * 7)), t.PyString(), ec)
        robot.moveStart(ec)
    assert entered.wait(STALL_DEADLINE), "no feedback"
    disconnecting.set()
    robot.disconnectFromRobot(ec)
    assert ec["ec"] == 0, ec
    assert len(results) == 1, "the callback's pool call did not return"
print("done")
"""

# The callback hands a call that starts the motion queue, or another
# lifecycle call, to a pool thread once the main thread's disconnect has
# begun (START_CALL(ec) below). The call must not start anything behind the
# disconnect, nor wait for it: it is refused, nothing more reaches the
# controller, and the queue's threads end with the disconnect.
POOL_START_BESIDE_DISCONNECT = EDGE_PRELUDE + r"""
import os
from concurrent.futures import ThreadPoolExecutor

def task_count():
    return len(os.listdir("/proc/self/task"))

pool = ThreadPoolExecutor(1)
pool.submit(lambda: None).result()
# The threads of a robot once connected and now disconnected, with the log
# flush worker, which starts with the first connection and stays.
disconnected = t.Cobot_7($address, "")
disconnected.disconnectFromRobot({})
threads_before = task_count()
del disconnected
entered, disconnecting, results = threading.Event(), threading.Event(), []

def on_move(info):
    if entered.is_set():
        return
    entered.set()
    assert disconnecting.wait(STALL_DEADLINE)
    # The disconnection has closed the command connection, which it does
    # before it waits for this callback.
    assert wait_until(lambda: sim.open_connections() == 0)
    started = {}
    pool.submit(START_CALL, started).result(timeout=STALL_DEADLINE)
    results.append(started)

robot = moving_robot(on_move)
assert entered.wait(STALL_DEADLINE), "no feedback"
sim.clear_requests()
disconnecting.set()
robot.disconnectFromRobot(ec)
assert ec["ec"] == 0, ec
assert results and results[0]["ec"] == 255, results
sent = [request["key"] for request in sim.requests()]
assert "move.continue" not in sent and "move.reset" not in sent, sent
assert wait_until(lambda: task_count() <= threads_before), (task_count(), threads_before)
print("done")
"""

# Ctrl-C while the main thread's lifecycle call waits for another thread's
# call, which waits 6 s for the controller's answer: KeyboardInterrupt comes
# while that call still waits and before the lifecycle call has sent its
# first request (the state query), and the robot works on once the slow call
# has returned.
BEHIND_A_SLOW_CALL = EDGE_PRELUDE + r"""
import os, signal

# The handler Python installs itself unless it started with SIGINT ignored,
# as a program started in the background of a script (a CI job) does.
signal.signal(signal.SIGINT, signal.default_int_handler)
robot = t.Cobot_7($address, "")
sim.script("sys.mode", once=True, value=0, delay_ms=6000)
slow_done, inside = threading.Event(), threading.Event()

def slow():
    robot.operateMode({})
    slow_done.set()

def press_ctrl_c():
    # Once the main thread is about to wait.
    inside.wait(STALL_DEADLINE)
    os.kill(os.getpid(), signal.SIGINT)

slow_thread = threading.Thread(target=slow)
slow_thread.start()
slow_query = sim.wait_request("sys.mode")["seq"]
threading.Thread(target=press_ctrl_c).start()
"""

CTRL_C_AT_THE_GATE = BEHIND_A_SLOW_CALL + r"""
try:
    inside.set()
    robot.setMotionControlMode(t.MotionControlMode.NrtCommandMode, ec)
    robot.setPowerState(True, ec)
    raise AssertionError("no KeyboardInterrupt")
except KeyboardInterrupt:
    # A signal that lands just after a call that did not wait would pass the
    # except clause too; this one came while the call waited at the gate.
    assert not slow_done.is_set(), "Ctrl-C took effect only after the slow call"
    sent = [request["key"] for request in sim.requests() if request["seq"] > slow_query]
    assert "sys.state" not in sent, ("the lifecycle call ran beside the slow call", sent)
slow_thread.join(STALL_DEADLINE)
robot.setMotionControlMode(t.MotionControlMode.NrtCommandMode, ec)
robot.setPowerState(True, ec)
assert ec["ec"] == 0, ec
robot.jointPos(ec)
assert ec["ec"] == 0, ec
print("done")
"""

# Ctrl-C while the main thread's watcher call waits at the gate behind a
# lifecycle call, itself behind another thread's call that waits 6 s for
# the controller: the slot, which every robot shares, keeps the callable it
# held, which the next safety event reaches.
CTRL_C_WHILE_A_WATCHER_WAITS = BEHIND_A_SLOW_CALL + r"""
seen = []
robot.setEventWatcher(t.Event.safety, lambda info: seen.append("kept"), ec)
assert ec["ec"] == 0, ec
lifecycle = threading.Thread(target=robot.setMotionControlMode, args=(t.MotionControlMode.NrtCommandMode, {}))
lifecycle.start()
# Under way once a changing call is refused.
probe = {}
assert wait_until(lambda: robot.setOperateMode(t.OperateMode.manual, probe) or probe["ec"] == 255), probe
try:
    inside.set()
    $watch
    raise AssertionError("no KeyboardInterrupt")
except KeyboardInterrupt:
    assert not slow_done.is_set(), "Ctrl-C took effect only after the slow call"
slow_thread.join(STALL_DEADLINE)
lifecycle.join(STALL_DEADLINE)
sim.notify("safety.event.collision", True)
assert wait_until(lambda: seen), "the slot lost its callable"
assert seen == ["kept"], seen
robot.setNoneEventWatcher(t.Event.safety, {})
print("done")
"""

# A robot dropped in its callback is deleted on a thread of its own; the
# controller answers its teardown late. A new robot of that controller must
# not have its state stream stopped by the old robot's teardown: at the
# controller the old stream's stop comes before the new one's start
# (`_old_stream_stopped_first`), and the new stream goes on delivering after
# the old robot is gone. How regularly packets come is the simulator's
# matter (on a busy machine its publisher oversleeps, which shows as gaps in
# its "ts", the count of its periods): the stream is followed by that count,
# not by the clock.
SLOW_TEARDOWN_THEN_NEW_STREAM = EDGE_PRELUDE + r"""
def start_stream(robot):
    robot.startReceiveRobotState(datetime.timedelta(milliseconds=2), ["q_m"])

drop_moving_robot_in_callback("idle", 1000, local=$address, before_start=start_stream)
robot = t.Cobot_7($address, $address)
robot.startReceiveRobotState(datetime.timedelta(milliseconds=2), ["q_m"])
stamp = t.PyTypeUInt64()

def next_ts():
    # A stream that delivers nothing until the stall deadline has stopped.
    assert robot.updateRobotState(datetime.timedelta(seconds=STALL_DEADLINE)) != 0, "the new stream stopped delivering"
    assert robot.getStateData("ts", stamp) == 0
    return stamp.content()

# Read on while the old robot's teardown runs; it ends with its connection.
deadline = time.monotonic() + STALL_DEADLINE
while sim.open_connections() > 1:
    next_ts()
    assert time.monotonic() < deadline, "the old robot's connection is still open"
# Two seconds of the stream's own time after that: more than the packets a
# stopped stream could have left in the socket's buffer.
closed_at = next_ts()
while next_ts() < closed_at + 1000:
    pass
robot.stopReceiveRobotState()
print("done")
"""

# A moving robot dropped in its callback just before the program ends; the
# controller answers the state query of its stop late, but within the
# request's time-out.
MOVING_ROBOT_DROPPED_AT_EXIT = EDGE_PRELUDE + r"""
drop_moving_robot_in_callback("idleing", 6000)
print("done")
"""

# A process that has a robot forks; the child makes a robot of its own and
# reads from it, then leaves with os._exit. The child's alarm ends a hang;
# the parent waits for it with a deadline and reports how it ended.
FORKED_CHILD_MAKES_A_ROBOT = EDGE_PRELUDE + r"""
import os, signal

parent_robot = t.Cobot_7($address)
assert len(parent_robot.jointPos(ec)) == 7 and ec["ec"] == 0, ec

quiet_before_fork()

pid = os.fork()
if pid == 0:
    status = 3
    try:
        signal.alarm(int(STALL_DEADLINE))
        own_ec = {}
        own = t.Cobot_7($address)
        joints = own.jointPos(own_ec)
        status = 0 if own_ec.get("ec") == 0 and len(joints) == 7 else 2
    finally:
        os._exit(status)

status = wait_for_child(pid, "the forked child")
assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, "the forked child ended with status %d" % status
print("done")
"""

# A process that has a robot forks, and the child meets the parent's robot in
# each way a program may: it ends normally with the robot alive, deletes it,
# disconnects it, or queries it (directly, or through an object it handed
# out). The child ends by itself, without a signal; what it calls raises an
# error that names the fork, having sent nothing; the parent's robot works on.
FORKED_CHILD_MEETS_THE_PARENTS_ROBOT = EDGE_PRELUDE + r"""
robot = t.Cobot_7($address)
assert len(robot.jointPos(ec)) == 7 and ec["ec"] == 0, ec
model = robot.model()

SHAPES = {
    # shape: (what the child does, whether it must raise)
    "ends normally": ("pass", False),
    "deletes it": ("del robot", False),
    "disconnects it": ("robot.disconnectFromRobot({})", True),
    "queries it": ("robot.jointPos({})", True),
    "queries its model": ("model.calcFk([0.0] * 7, {})", True),
    "hands out an object": ("robot.arcwelding()", True),
}

def attempt(code):
    try:
        exec(code, globals())
        return "returned"
    except RuntimeError as error:
        return str(error)

for shape, (code, raises) in SHAPES.items():
    since = sim.call("requests")["next"]
    outcome = in_forked_child(lambda: attempt(code), shape)
    if raises:
        assert "fork" in outcome, (shape, outcome)
        sent = [request["key"] for request in sim.call("requests", since=since)["requests"]]
        assert not sent, (shape, sent)
    else:
        assert outcome == "returned", (shape, outcome)
    assert len(robot.jointPos(ec)) == 7 and ec["ec"] == 0, (shape, ec)
print("done")
"""

# Lifecycle calls while eight threads keep making 20 ms calls and the
# robot's safety callback, 150 ms long, is set off every 50 ms: each
# lifecycle call returns once the calls under way have, however many
# callbacks run; 5 s is far beyond that even on a loaded machine, and far
# below what a lifecycle call waits when the callbacks let the other calls
# run on.
LIFECYCLE_AMID_BUSY_THREADS_AND_CALLBACKS = EDGE_PRELUDE + r"""
robot = t.Cobot_7($address, "")
sim.script("sys.mode", value=0, delay_ms=20)
stop = threading.Event()

def busy():
    while not stop.is_set():
        robot.operateMode({})

def on_safety(info):
    time.sleep(0.15)  # a slow callback: the load under test

def reports():
    while not stop.is_set():
        sim.notify("safety.event.collision", False)
        time.sleep(0.05)  # the pace of the reports: the load under test

robot.setEventWatcher(t.Event.safety, on_safety, ec)
assert ec["ec"] == 0, ec
threads = [threading.Thread(target=busy) for _ in range(8)] + [threading.Thread(target=reports)]
for thread in threads:
    thread.start()
lifecycles = {
    "setMotionControlMode": lambda: robot.setMotionControlMode(t.MotionControlMode.NrtCommandMode, ec),
    "disconnectFromRobot": lambda: robot.disconnectFromRobot(ec),
    "connectToRobot": lambda: robot.connectToRobot(ec),
}
try:
    for round in range(3):
        for name, call in lifecycles.items():
            began = time.monotonic()
            call()
            took = time.monotonic() - began
            assert ec["ec"] == 0, (name, ec)
            assert took < 5, "%s took %.1f s" % (name, took)
finally:
    stop.set()
    for thread in threads:
        thread.join()
print("done")
"""

# Two robots on the same controller whose callbacks make LIFECYCLE on each
# other, both callbacks inside at once: robot a's safety callback on robot
# b, b's moveExecution callback on a. Every call returns (or is refused)
# within 15 s, round after round, and the program ends.
PARTNERS_LIFECYCLE_ON_EACH_OTHER = EDGE_PRELUDE + r"""
LIFECYCLES = {
    "connectToRobot": lambda robots, name, ec: robots[name].connectToRobot(ec),
    "disconnectFromRobot": lambda robots, name, ec: robots[name].disconnectFromRobot(ec),
    "setMotionControlMode": (
        lambda robots, name, ec: robots[name].setMotionControlMode(t.MotionControlMode.NrtCommandMode, ec)),
    # The last reference dropped: the robot is deleted on a thread of its own.
    "deletion": lambda robots, name, ec: (robots.pop(name), ec.update(ec=0)),
}
lifecycle = LIFECYCLES[$lifecycle]

for round in range(3):
    robots, outcomes, started = {}, {}, set()
    lock = threading.Lock()
    both_inside = threading.Barrier(2, timeout=STALL_DEADLINE)
    returned = {"a": threading.Event(), "b": threading.Event()}

    def acting_on(partner):
        def callback(info):
            with lock:
                if partner in started:
                    return
                started.add(partner)
            both_inside.wait()
            partner_ec = {}
            try:
                lifecycle(robots, partner, partner_ec)
                outcomes[partner] = partner_ec.get("ec")
            except RuntimeError as error:
                outcomes[partner] = repr(error)
            returned[partner].set()
        return callback

    robots["a"] = t.Cobot_7($address, "")
    robots["a"].setEventWatcher(t.Event.safety, acting_on("b"), ec)
    assert ec["ec"] == 0, ec
    robots["b"] = moving_robot(acting_on("a"))
    sim.notify("safety.event.collision", True)
    for name in ("a", "b"):
        assert returned[name].wait(15), "the lifecycle call on robot %s did not return: %r" % (name, outcomes)
    for name, outcome in outcomes.items():
        assert outcome in (0, 255), (name, outcomes)
    for robot in list(robots.values()):
        robot.setNoneEventWatcher(t.Event.safety, {})
        robot.setNoneEventWatcher(t.Event.moveExecution, {})
        robot.disconnectFromRobot({})
    robots.clear()
print("done")
"""

# A lifecycle call made in a callback (of the robot itself, or of another
# robot: SOURCE) while pool threads make reading and changing calls on the
# robot. The lifecycle call's first request is left unanswered until the
# changing calls have returned: each of them is refused (255) and sends
# nothing; no reading call reaches the controller while the lifecycle call
# is held (each is refused, or waits for its end); the arm stays at rest.
LIFECYCLE_IN_A_CALLBACK_AMID_POOL_CALLS = EDGE_PRELUDE + r"""
from concurrent.futures import ThreadPoolExecutor

LIFECYCLES = {
    # name: (call, the key of its first request, that request's answer)
    "disconnectFromRobot": (lambda robot, ec: robot.disconnectFromRobot(ec), "sys.state", "idle"),
    "setMotionControlMode": (
        lambda robot, ec: robot.setMotionControlMode(t.MotionControlMode.NrtCommandMode, ec), "sys.state", "idle"),
    "connectToRobot": (lambda robot, ec: robot.connectToRobot(ec), "eci.port", {"rt": 1, "broadcast": 2}),
}
call, held_key, answer = LIFECYCLES[$lifecycle]
READING = [lambda ec: robot.jointPos(ec), lambda ec: robot.operateMode(ec)]
CHANGING = [
    lambda ec: robot.setOperateMode(t.OperateMode.manual, ec),
    lambda ec: robot.moveAppend(t.MoveAbsJCommand(t.JointPosition([0.3] * 7)), t.PyString(), ec),
    lambda ec: robot.moveStart(ec),
]
# Reading calls that change the process's slot of an event: refused while a
# delivery of the robot itself holds the lifecycle call, they leave the
# safety slot to on_safety.
WATCHING = [
    lambda ec: robot.setEventWatcher(t.Event.safety, lambda info: None, ec),
    lambda ec: robot.setNoneEventWatcher(t.Event.safety, ec),
]

def outcome(make):
    made = {}
    make(made)
    return made.get("ec")

robot = t.Cobot_7($address, "")
observer = t.Cobot_7($address, "")
robot.setMotionControlMode(t.MotionControlMode.NrtCommandMode, ec)
robot.setPowerState(True, ec)
assert ec["ec"] == 0, ec
joints = observer.jointPos(ec)
source = {"robot itself": robot, "another robot": observer}[$source]
lifecycle_ec, ended = {}, threading.Event()
safety_events = []

def on_safety(info):
    safety_events.append(info)
    if ended.is_set() or lifecycle_ec:
        return
    call(robot, lifecycle_ec)
    ended.set()

source.setEventWatcher(t.Event.safety, on_safety, ec)
assert ec["ec"] == 0, ec
# The requests so far are no longer the next ones to wait for.
sim.clear_requests()
sim.script(held_key, once=True, never=True)
sim.notify("safety.event.collision", True)
held = sim.wait_request(held_key)
pool = ThreadPoolExecutor(len(READING) + len(CHANGING) + len(WATCHING))
reads = [pool.submit(outcome, make) for make in READING]
changes = [pool.submit(outcome, make) for make in CHANGING]
watches = [pool.submit(outcome, make) for make in WATCHING]
change_outcomes = [change.result(timeout=STALL_DEADLINE) for change in changes]
assert change_outcomes == [255] * len(CHANGING), change_outcomes
if source is robot:
    # Refused at once while the robot's own delivery holds the lifecycle
    # call: taken before the answer that ends the call, since one that a
    # loaded machine started only after it would find the call ended.
    watch_outcomes = [watch.result(timeout=STALL_DEADLINE) for watch in watches]
    assert watch_outcomes == [255] * len(WATCHING), watch_outcomes
since_held = sim.call("requests", since=held["seq"] + 1)["requests"]
assert not since_held, [(request["verb"], request["key"]) for request in since_held]
message = {held["verb"]: {held_key: answer}, "id": held["id"]}
sim.call("push", message=message, channel=held["channel"])
assert ended.wait(STALL_DEADLINE), "the lifecycle call did not return"
assert lifecycle_ec.get("ec") == 0, lifecycle_ec
read_outcomes = [read.result(timeout=STALL_DEADLINE) for read in reads]
assert all(code in (0, 255, 256) for code in read_outcomes), read_outcomes
assert observer.jointPos(ec) == joints and ec["ec"] == 0, (joints, ec)
state = observer.operationState(ec)
assert state not in (t.OperationState.moving, t.OperationState.jogging), state
if source is robot:
    # Refused, they changed nothing: the next safety event reaches on_safety.
    if $lifecycle != "disconnectFromRobot":
        sim.notify("safety.event.collision", True)
        assert wait_until(lambda: len(safety_events) >= 2, STALL_DEADLINE), safety_events
else:
    watch_outcomes = [watch.result(timeout=STALL_DEADLINE) for watch in watches]
    assert all(code in (0, 255, 256) for code in watch_outcomes), watch_outcomes
source.setNoneEventWatcher(t.Event.safety, {})
print("done")
"""

# Ctrl-C while a new robot waits for the deletion of an earlier robot of its
# controller, dropped in its own callback, whose teardown waits 6 s for the
# controller's answer: KeyboardInterrupt comes while that teardown still
# waits (the old robot's connection is still open).
CTRL_C_DURING_THE_DELETION_WAIT = EDGE_PRELUDE + r"""
import signal

signal.signal(signal.SIGINT, signal.default_int_handler)
drop_moving_robot_in_callback("idle", 6000)
inside = threading.Event()

def press_ctrl_c():
    inside.wait(STALL_DEADLINE)
    os.kill(os.getpid(), signal.SIGINT)

threading.Thread(target=press_ctrl_c).start()
try:
    inside.set()
    t.Cobot_7($address, "")
    raise AssertionError("no KeyboardInterrupt")
except KeyboardInterrupt:
    assert sim.open_connections() == 1, "Ctrl-C took effect only after the old robot's teardown"
print("done")
"""


def _stop_reached(controller):
    assert controller.requests("move.pause"), "the stop never reached the controller"


def _old_stream_stopped_first(controller):
    starts, stops = controller.requests("eci.pub.start"), controller.requests("eci.pub.stop")
    assert len(starts) == 2, starts
    old, new = starts[0]["connection"], starts[1]["connection"]
    old_stops = [stop for stop in stops if stop["connection"] == old]
    assert old_stops, "the old robot's teardown did not stop its stream"
    late = [stop for stop in stops if stop["connection"] != new and stop["seq"] > starts[1]["seq"]]
    assert not late, "a stream stop after the new stream's start: %r" % late


def _callback_finished(result):
    assert "callback finished" in result.stdout.splitlines(), result.stdout


EDGE_CASES = {
    # name: (script, rounds, check of the output, check of the controller)
    "daemon thread in a call at exit": (DAEMON_IN_CALL, 3, None, None),
    "slow callback at exit": (SLOW_CALLBACK_AT_EXIT, 2, _callback_finished, None),
    "pool-waiting callback beside disconnect": (POOL_CALL_BESIDE_DISCONNECT, 2, None, None),
    "queue started from a pool beside disconnect": (
        POOL_START_BESIDE_DISCONNECT.replace("START_CALL", "robot.moveStart"), 2, None, None),
    "mode switched from a pool beside disconnect": (
        POOL_START_BESIDE_DISCONNECT.replace(
            "START_CALL", "lambda ec: robot.setMotionControlMode(t.MotionControlMode.NrtCommandMode, ec)"
        ), 2, None, None),
    "Ctrl-C while a lifecycle call waits": (CTRL_C_AT_THE_GATE, 2, None, None),
    "Ctrl-C while a watcher is set": (
        CTRL_C_WHILE_A_WATCHER_WAITS.replace(
            "$watch", 'robot.setEventWatcher(t.Event.safety, lambda info: seen.append("replaced"), {})'), 2, None, None),
    "Ctrl-C while a watcher is emptied": (
        CTRL_C_WHILE_A_WATCHER_WAITS.replace("$watch", "robot.setNoneEventWatcher(t.Event.safety, {})"), 2, None, None),
    "slow teardown then a new robot's stream": (SLOW_TEARDOWN_THEN_NEW_STREAM, 2, None, _old_stream_stopped_first),
    "moving robot dropped at exit": (MOVING_ROBOT_DROPPED_AT_EXIT, 2, None, _stop_reached),
    "forked child makes and reads a robot of its own": (FORKED_CHILD_MAKES_A_ROBOT, 2, None, None),
    "forked child meets the parent's robot": (FORKED_CHILD_MEETS_THE_PARENTS_ROBOT, 2, None, None),
    "lifecycle calls amid busy threads and callbacks": (LIFECYCLE_AMID_BUSY_THREADS_AND_CALLBACKS, 2, None, None),
    "Ctrl-C while waiting for an earlier robot's deletion": (CTRL_C_DURING_THE_DELETION_WAIT, 2, None, None),
}
for _lifecycle in ("connectToRobot", "disconnectFromRobot", "setMotionControlMode", "deletion"):
    EDGE_CASES["partners' callbacks: %s of each other" % _lifecycle] = (
        PARTNERS_LIFECYCLE_ON_EACH_OTHER.replace("$lifecycle", repr(_lifecycle)), 2, None, None)
for _lifecycle in ("connectToRobot", "disconnectFromRobot", "setMotionControlMode"):
    for _source in ("robot itself", "another robot"):
        EDGE_CASES["%s in a callback of the %s amid pool calls" % (_lifecycle, _source)] = (
            LIFECYCLE_IN_A_CALLBACK_AMID_POOL_CALLS.replace("$lifecycle", repr(_lifecycle)).replace(
                "$source", repr(_source)), 2, None, None)


@pytest.mark.timeout(2 * RUN_DEADLINE)
@pytest.mark.parametrize("case", EDGE_CASES)
def test_threads_and_callbacks_at_the_edges(run_python, case):
    from concurrent.futures import ThreadPoolExecutor
    from string import Template

    from sim_control import SimController

    script, rounds, check_output, check_controller = EDGE_CASES[case]

    def one_round(_):
        controller = SimController()
        try:
            values = dict(paths=repr(sys.path), address=repr(controller.address), control_port=controller.control_port)
            result = run_python(Template(script).substitute(values))
            assert result.returncode == 0, (result.returncode, result.stdout + result.stderr)
            assert "done" in result.stdout.splitlines(), result.stdout + result.stderr
            if check_output:
                check_output(result)
            if check_controller:
                check_controller(controller)
        finally:
            controller.close()

    with ThreadPoolExecutor(rounds) as pool:
        list(pool.map(one_round, range(rounds)))


# A process forks 500 times while three threads call into a robot that never
# connected; each child calls the parent's robot, which raises RuntimeError
# at once in every child: none waits on a lock that a thread of the parent
# held at the fork.
FORKS_BESIDE_CALLING_THREADS = r"""
import os, select, signal, sys, threading
sys.path[:0] = {paths!r}
import tanduSDK_python as t
from waiting import STALL_DEADLINE

robot = t.Cobot_7()
stop = threading.Event()
# The main thread takes the interpreter lock back sooner from the callers.
sys.setswitchinterval(0.0002)

def calling():
    while not stop.is_set():
        robot.operateMode({{}})

threads = [threading.Thread(target=calling) for _ in range(3)]
for thread in threads:
    thread.start()
try:
    for fork in range(500):
        pid = os.fork()
        if pid == 0:
            raised = 0
            for call in (lambda: robot.connectToRobot({{}}), lambda: robot.operateMode({{}})):
                try:
                    call()
                except RuntimeError as error:
                    raised += "fork" in str(error)
            os._exit(0 if raised == 2 else 1)
        ended = os.pidfd_open(pid)
        try:
            if not select.select([ended], [], [], STALL_DEADLINE)[0]:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
                raise AssertionError("forked child %d hung" % fork)
        finally:
            os.close(ended)
        status = os.waitpid(pid, 0)[1]
        assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, (fork, status)
finally:
    stop.set()
    for thread in threads:
        thread.join()
print("done")
"""


@pytest.mark.skipif(
    "asan" in os.environ.get("LD_PRELOAD", ""),
    reason="AddressSanitizer's allocator takes no lock across a fork: a child forked while the parent's threads "
    "allocate may hang inside it",
)
@pytest.mark.timeout(2 * RUN_DEADLINE)
def test_forked_children_meet_the_parents_robot_while_threads_call_it(run_python):
    result = run_python(FORKS_BESIDE_CALLING_THREADS.format(paths=sys.path), timeout=2 * RUN_DEADLINE)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "done" in result.stdout.splitlines(), result.stdout + result.stderr
