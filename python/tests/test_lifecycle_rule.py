"""A robot's lifecycle calls against every other call of the module: while
disconnectFromRobot or setMotionControlMode is under way, no call, from
whatever thread and through whatever object (the robot, its force control,
welding, arc welding and model objects), sends the controller anything but
queries; calls that would change the robot are refused, and the arm is at
rest once the lifecycle call has returned. The table is every overload of
every public method of every robot class and of the objects the robots hand
out, read from the module itself (bound_methods.py)."""

import sys
import threading
from concurrent.futures import ThreadPoolExecutor

import pytest

import tanduSDK_python as t
from bound_methods import handed_out, method_calls
from waiting import STALL_DEADLINE, wait_until

LIFECYCLES = {
    "disconnectFromRobot": lambda robot, ec: robot.disconnectFromRobot(ec),
    "setMotionControlMode": lambda robot, ec: robot.setMotionControlMode(t.MotionControlMode.NrtCommandMode, ec),
}



def is_query(request):
    """Whether the request changes nothing: a get, the watch of a report, or
    a call that asks for something (a query, a check, a computation)."""
    if request["verb"] in ("g", "w"):
        return True
    last = request["key"].rsplit(".", 1)[-1]
    return request["verb"] == "c" and (last in ("get", "query", "check", "fk", "ik") or last.startswith("is_"))

REFUSED = 255


def robot_classes():
    """The robot classes no other class derives from: together they have
    every robot method."""
    robots = [c for c in vars(t).values() if isinstance(c, type) and issubclass(c, t.BaseRobot)]
    return [c for c in robots if not any(other is not c and issubclass(other, c) for other in robots)]


def connect(cls, address):
    try:
        return cls(address, "")
    except TypeError:
        return cls(address)


def every_call(robot):
    """(label, call) for every overload of every method of the robot and of
    each object it hands out, each handed-out call on an object of its own."""
    calls = [("%s.%s#%d" % (type(robot).__name__, name, number), call) for name, number, call in method_calls(robot)]
    for hand_out in handed_out(robot):
        make = getattr(robot, hand_out)
        prototype = make()
        calls += [
            ("%s.%s#%d" % (type(prototype).__name__, name, number), call)
            for name, number, call in method_calls(prototype, make=make)
        ]
    return calls


def attempt(call):
    """What the call reported: its ec, or the exception it raised."""
    ec = {}
    try:
        call(ec)
    except Exception as error:  # every outcome is recorded, none ends the table
        return repr(error)
    return ec.get("ec")


# What the gate's refusal of a read in an event callback says: such a read
# may not wait for the lifecycle call under way, as it would on another
# thread.
READ_IN_CALLBACK = "does not wait for it"


def what_refused(call):
    """The message of the call's refusal, or of what it raised; None when it
    was not refused."""
    ec = {}
    try:
        call(ec)
    except Exception as error:  # every outcome is recorded, none ends the table
        return str(error)
    return ec.get("message") if ec.get("ec") == REFUSED else None


def in_callback(robot, sim, make):
    """Makes `make()` inside the robot's safety callback, which the controller
    sets off; returns the wait for its result."""
    result, armed, done = [], threading.Event(), threading.Event()

    def on_safety(info):
        if not armed.is_set() or done.is_set():
            return
        try:
            result.append(make())
        finally:
            done.set()

    ec = {}
    robot.setEventWatcher(t.Event.safety, on_safety, ec)
    assert ec["ec"] == 0, ec

    def start():
        armed.set()
        sim.notify("safety.event.collision", True)

        def wait():
            assert done.wait(STALL_DEADLINE), "the callback did not run"
            return result[0]

        return wait

    return start


def reading_calls(robot, calls, sim):
    """The positions of the calls that only read. Beside a lifecycle call the
    gate lets a read wait for its end, on a thread that delivers no event;
    in an event callback it refuses the read instead, saying so."""
    start = in_callback(robot, sim, lambda: [what_refused(call) for _, call in calls])
    held = HeldLifecycle(sim, lambda: LIFECYCLES["setMotionControlMode"](robot, {}))
    try:
        messages = start()()
    finally:
        held.release()
    return {index for index, message in enumerate(messages) if message and READ_IN_CALLBACK in message}


def from_pool(robot, calls, sim):
    """Returns the start of every call on a thread of its own, which returns
    (the wait for the calls that must return while the lifecycle call is
    held, the wait for them all). A call that only reads waits at the gate
    for the lifecycle call's end; every other call returns at once, refused
    or answered."""
    reading = reading_calls(robot, calls, sim)

    def start():
        pool = ThreadPoolExecutor(len(calls))
        futures = [pool.submit(attempt, call) for _, call in calls]

        def settled():
            for index, future in enumerate(futures):
                if index not in reading:
                    future.result(timeout=STALL_DEADLINE)

        def finish():
            results = [future.result(timeout=STALL_DEADLINE) for future in futures]
            pool.shutdown()
            return results

        return settled, finish

    return start


def from_callback(robot, calls, sim):
    """Watches the robot's safety reports with a callback that makes every
    call; returns the start, in which the controller sets the callback off,
    which returns (the wait for the calls, which all return at once in a
    callback, refused or answered; the same wait)."""
    start = in_callback(robot, sim, lambda: [attempt(call) for _, call in calls])

    def begin():
        wait = start()
        return wait, wait

    return begin


CALLERS = {"pool thread": from_pool, "callback": from_callback}


class HeldLifecycle:
    """A lifecycle call run on a thread of its own, held under way: its first
    request, the state query, is left unanswered until `release`. Nothing
    but that call queries the state from its start until it is held, so the
    first state query since then is its own (an earlier one, of the test's
    own mode switch, is no sign that it holds the robot)."""

    def __init__(self, sim, lifecycle):
        self.sim = sim
        self.began = sim.call("requests")["next"]
        sim.script("sys.state", once=True, never=True)
        self.runner = threading.Thread(target=lifecycle)
        self.runner.start()
        found = []

        def held():
            found[:] = sim.call("requests", key="sys.state", since=self.began)["requests"]
            return bool(found)

        assert wait_until(held), "the lifecycle call asked nothing"
        self.query = found[0]

    def release(self):
        """Answers the held query and waits for the lifecycle call's end."""
        # As the controller frames its own replies.
        message = {self.query["verb"]: {"sys.state": "idle"}, "id": self.query["id"]}
        self.sim.call("push", message=message, channel=self.query["channel"])
        self.runner.join(STALL_DEADLINE)
        assert not self.runner.is_alive(), "the lifecycle call did not return"

    def sent(self):
        """The requests the controller has had since the lifecycle call began."""
        return self.sim.call("requests", since=self.began)["requests"]


def hold_during(sim, lifecycle, start, calls):
    """Runs `lifecycle` on a thread of its own, held under way (HeldLifecycle),
    `start`s the calls and lets the lifecycle call go on only once every call
    but the reads waiting for it has returned; checks that nothing but
    queries reached the controller from the lifecycle call's start until all
    the calls have returned."""
    held = HeldLifecycle(sim, lifecycle)
    try:
        settled, finish = start()
        settled()
    finally:
        held.release()
    results = finish()
    changing = [(request["verb"], request["key"]) for request in held.sent() if not is_query(request)]
    assert not changing, (changing, list(zip((label for label, _ in calls), results)))


def assert_unmoved(observer, joints):
    """The arm is where it was, and at rest."""
    ec = {}
    assert observer.jointPos(ec) == joints and ec["ec"] == 0, ec
    state = observer.operationState(ec)
    assert ec["ec"] == 0, ec
    assert state not in (t.OperationState.moving, t.OperationState.jogging), state


@pytest.mark.parametrize("caller", CALLERS)
@pytest.mark.parametrize("lifecycle", LIFECYCLES)
@pytest.mark.parametrize("cls", robot_classes(), ids=lambda cls: cls.__name__)
def test_nothing_but_queries_reach_the_controller_during_a_lifecycle_call(model_sims, cls, lifecycle, caller):
    sim = model_sims(cls.__name__)
    robot = connect(cls, sim.address)
    observer = connect(cls, sim.address)
    try:
        ec = {}
        robot.setMotionControlMode(t.MotionControlMode.NrtCommandMode, ec)
        assert ec["ec"] == 0, ec
        joints = observer.jointPos(ec)
        calls = every_call(robot)
        start = CALLERS[caller](robot, calls, sim)
        outcome = {}
        hold_during(sim, lambda: LIFECYCLES[lifecycle](robot, outcome), start, calls)
        assert outcome.get("ec") == 0, outcome
        assert_unmoved(observer, joints)
    finally:
        robot.disconnectFromRobot({})
        observer.disconnectFromRobot({})


def test_objects_a_robot_handed_out_change_nothing_while_it_is_deleted(model_sims):
    """The robot's deletion (its last reference dropped) is a lifecycle call
    for the force-control, welding, arc-welding and model objects it handed
    out, which live on."""
    cls = max(robot_classes(), key=lambda robot_class: len(handed_out(robot_class())))
    sim = model_sims(cls.__name__)
    observer = connect(cls, sim.address)
    try:
        ec = {}
        joints = observer.jointPos(ec)
        robots = [connect(cls, sim.address)]
        # In a motion-control mode, the deletion's first request is the
        # state query (a moving arm is stopped first), which holds it.
        robots[0].setMotionControlMode(t.MotionControlMode.NrtCommandMode, ec)
        assert ec["ec"] == 0, ec
        calls = [(label, call) for label, call in every_call(robots[0]) if not label.startswith(cls.__name__ + ".")]
        hold_during(sim, robots.clear, from_pool(robots[0], calls, sim), calls)
        assert_unmoved(observer, joints)
    finally:
        observer.disconnectFromRobot({})


# A call refused beside a lifecycle call says why, not what the library says
# of its code 255 ("uninitialized nor connect"): the robot is connected.
REFUSALS = {
    # the call held, the call made meanwhile, what its message names
    "a second disconnection": ("disconnectFromRobot", lambda robot, ec: robot.disconnectFromRobot(ec), "another lifecycle call"),
    "a second mode switch": ("setMotionControlMode", LIFECYCLES["setMotionControlMode"], "another lifecycle call"),
    "an operate mode beside a mode switch": (
        "setMotionControlMode", lambda robot, ec: robot.setOperateMode(t.OperateMode.manual, ec), "a lifecycle call"),
}


@pytest.mark.parametrize("refusal", REFUSALS)
def test_a_refusal_names_its_reason(sim, refusal):
    held, call, named = REFUSALS[refusal]
    robot = t.Cobot_7(sim.address, "")
    try:
        outcome, refused = {}, {}
        lifecycle = HeldLifecycle(sim, lambda: LIFECYCLES[held](robot, outcome))
        try:
            call(robot, refused)
        finally:
            lifecycle.release()
        assert outcome.get("ec") == 0, outcome
        assert refused["ec"] == REFUSED and named in refused["message"] and "under way" in refused["message"], refused
    finally:
        robot.disconnectFromRobot({})


# In the child of a fork, every call on a robot of the parent, or on an
# object the robot handed out there, raises RuntimeError naming the fork and
# sends nothing. The calls are the table above, but for the static methods,
# which belong to no robot; run in a fresh interpreter that forks, the child
# reports each call's outcome through a pipe.
FORKED_CHILD_CALLS_EVERYTHING = r"""
import inspect, json, sys
sys.path[:0] = {paths!r}
import tanduSDK_python as t
from bound_methods import handed_out
from forking import in_forked_child
from sim_control import SimClient
from test_lifecycle_rule import attempt, connect, every_call

sim = SimClient({address!r}, {control_port!r})
robot = connect(getattr(t, {name!r}), {address!r})
owners = [type(robot)] + [type(getattr(robot, name)()) for name in handed_out(robot)]
static = {{"%s.%s" % (owner.__name__, name) for owner in owners for name in dir(owner)
          if isinstance(inspect.getattr_static(owner, name), staticmethod)}}
calls = [(label, call) for label, call in every_call(robot) if label.split("#")[0] not in static]
since = sim.call("requests")["next"]
outcomes = json.loads(in_forked_child(lambda: json.dumps([(label, str(attempt(call))) for label, call in calls]), "child"))
assert len(outcomes) == len(calls), (len(outcomes), len(calls))
kept = [(label, outcome) for label, outcome in outcomes if "fork" not in outcome]
assert not kept, kept
sent = [request["key"] for request in sim.call("requests", since=since)["requests"]]
assert not sent, sent
print("done")
"""


@pytest.mark.parametrize("cls", robot_classes(), ids=lambda cls: cls.__name__)
def test_every_call_in_a_forked_child_raises(model_sims, run_python, cls):
    sim = model_sims(cls.__name__)
    script = FORKED_CHILD_CALLS_EVERYTHING.format(
        paths=sys.path, address=sim.address, control_port=sim.control_port, name=cls.__name__
    )
    result = run_python(script)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "done" in result.stdout.splitlines(), result.stdout + result.stderr
