import os
import threading
from concurrent.futures import ThreadPoolExecutor

import pytest

import tanduSDK_python as t
import _tandu_test_support as support
from waiting import RUN_DEADLINE, STALL_DEADLINE


@pytest.fixture
def robot():
    robot = support.FakeRobot()
    yield robot
    # Slots are shared by the process: leave them empty for the next test.
    for event in t.Event.__members__.values():
        robot.setNoneEventWatcher(event, {})


class Recorder:
    def __init__(self):
        self.calls = []
        self.threads = set()
        self.lock = threading.Lock()

    def __call__(self, info):
        with self.lock:
            self.calls.append(info)
            self.threads.add(threading.get_ident())


def test_safety_information_as_dict_on_foreign_threads(robot):
    recorder = Recorder()
    ec = {}
    assert robot.setEventWatcher(t.Event.safety, recorder, ec) is None
    assert ec["ec"] == 0
    robot.deliver(t.Event.safety, "safety", threads=4)
    assert recorder.calls == [{"collided": True, "estop": False}] * 4
    assert threading.get_ident() not in recorder.threads


# (event, information name, expected dict without the special items)
DELIVERIES = [
    (t.Event.moveExecution, "moveExecution",
     {"cmdID": "7", "reachTarget": False, "wayPointIndex": 2, "remark": "", "customInfo": "点位"}),
    (t.Event.arcWeldState, "arcWeldState", {"current": 120.5, "speed": 8, "state": "ok"}),
    (t.Event.logReporter, "unconverted", {"kept": 1}),
    (t.Event.logReporter, "invalidUtf8", {"ecode": 5, "edetail": "bad \ufffd\ufffd end"}),
    (t.Event.schedState, "schedState", {"enable": True, "register_enable": False}),
]


@pytest.mark.parametrize("event, info, expected", DELIVERIES)
def test_information_conversion(robot, event, info, expected):
    recorder = Recorder()
    robot.setEventWatcher(event, recorder, {})
    robot.deliver(event, info)
    (got,) = recorder.calls
    special = {k: got.pop(k) for k in ("error", "sched_status") if k in got}
    assert got == expected
    assert all(type(got[k]) is type(v) for k, v in expected.items())
    if "error" in special:
        assert special["error"] == {"ec": -260, "message": "数据值错误, 可能是通信协议不匹配"}
    if "sched_status" in special:
        stations = special["sched_status"]
        assert [type(s) for s in stations] == [t.SchedStatus] * 2
        assert [(s.id, s.state, s.rank, s.count) for s in stations] == [(1, "running", 2, 3), (2, "pause", 0, 0)]


def test_slots_are_shared_between_robots(robot, capfd):
    other = support.FakeRobot()
    first, last = Recorder(), Recorder()
    robot.setEventWatcher(t.Event.safety, first, {})
    other.setEventWatcher(t.Event.safety, last, {})
    robot.deliver(t.Event.safety, "safety")
    other.deliver(t.Event.safety, "safety")
    assert len(first.calls) == 0 and len(last.calls) == 2

    other.setNoneEventWatcher(t.Event.safety, {})
    assert robot.has_callback(t.Event.safety) and not other.has_callback(t.Event.safety)
    capfd.readouterr()
    robot.deliver(t.Event.safety, "safety")
    assert capfd.readouterr().out == "Callback is not set!\n" and len(last.calls) == 2


def test_none_callback_prints_per_delivery(robot, capfd):
    ec = {}
    robot.setEventWatcher(t.Event.logReporter, None, ec)
    assert ec["ec"] == 0
    capfd.readouterr()
    robot.deliver(t.Event.logReporter, "invalidUtf8", threads=8)
    assert capfd.readouterr().out == "Callback is not set!\n" * 8


def test_empty_slot_does_not_wait_for_the_interpreter_lock(robot, capfd):
    robot.setEventWatcher(t.Event.safety, None, {})
    capfd.readouterr()
    # The limit is reached only when the delivery waits for the lock.
    assert robot.deliver_while_holding_lock(t.Event.safety, "safety", limit_ms=int(STALL_DEADLINE * 1000))
    assert capfd.readouterr().out == "Callback is not set!\n"


def test_library_error_goes_to_ec_and_slot_is_still_set(robot):
    recorder = Recorder()
    ec = {"mine": 1}
    robot.fail_next(255)
    robot.setEventWatcher(t.Event.moveExecution, recorder, ec)
    assert ec["ec"] == 255 and ec["mine"] == 1 and isinstance(ec["message"], str)
    assert not robot.has_callback(t.Event.moveExecution)


def test_event_outside_range_is_refused_as_the_library_refuses_it(robot):
    # 259, as every method taking an enum reports for a value the enum does
    # not name; an ec left unwritten would read as no failure at all.
    for event in (t.Event(9), t.Event(-1)):
        ec = {}
        assert robot.setEventWatcher(event, Recorder(), ec) is None
        assert ec["ec"] == 259, ec
        ec = {}
        assert robot.setNoneEventWatcher(event, ec) is None
        assert ec["ec"] == 259, ec


@pytest.mark.parametrize("args", [(1, None, {}), (t.Event.safety, 5, {}), (t.Event.safety, None, [])])
def test_wrong_arguments_raise_type_error(robot, args):
    with pytest.raises(TypeError):
        robot.setEventWatcher(*args)
    assert not robot.has_callback(t.Event.safety)


def test_callback_may_replace_its_own_slot(robot):
    later = Recorder()

    def replace_self(info):
        robot.setEventWatcher(t.Event.safety, later, {})

    robot.setEventWatcher(t.Event.safety, replace_self, {})
    robot.deliver(t.Event.safety, "safety")
    robot.deliver(t.Event.safety, "safety")
    assert len(later.calls) == 1


def test_raising_callback_is_reported_and_does_not_abort(run_python):
    result = run_python(
        """
        import sys
        import tanduSDK_python as t, _tandu_test_support as support
        reports = []
        sys.unraisablehook = lambda report: reports.append((report.exc_type, str(report.exc_value), report.object))
        robot = support.FakeRobot()
        def fail(info):
            raise ValueError("callback failed")
        robot.setEventWatcher(t.Event.safety, fail, {})
        robot.deliver(t.Event.safety, "safety", threads=3)
        print(reports)
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout == repr([(ValueError, "callback failed", "tanduSDK event callback")] * 3) + "\n"


def test_raising_callback_without_hook_reaches_stderr(run_python):
    result = run_python(
        """
        import tanduSDK_python as t, _tandu_test_support as support
        robot = support.FakeRobot()
        robot.setEventWatcher(t.Event.safety, lambda info: 1 / 0, {})
        robot.deliver(t.Event.safety, "safety")
        print("still running")
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout == "still running\n"
    assert "Exception ignored in: 'tanduSDK event callback'" in result.stderr
    assert "ZeroDivisionError" in result.stderr


def test_exit_with_callbacks_installed_is_prompt_and_later_deliveries_drop(run_python):
    result = run_python(
        """
        import atexit
        import tanduSDK_python as t, _tandu_test_support as support
        robot = support.FakeRobot()
        # Registered before the bridge's own exit hook, so it runs after it.
        atexit.register(lambda: robot.deliver(t.Event.safety, "safety"))
        robot.setEventWatcher(t.Event.safety, lambda info: print("delivered"), {})
        robot.setEventWatcher(t.Event.schedState, lambda info: None, {})
        robot.deliver(t.Event.safety, "safety")
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout == "delivered\n"
    assert result.stderr == ""


# Many runs, side by side: each exits at another point of the deliveries.
@pytest.mark.timeout(2 * RUN_DEADLINE)
def test_exit_while_events_arrive_from_library_threads(run_python):
    script = """
        import threading, time
        import tanduSDK_python as t, _tandu_test_support as support
        from waiting import STALL_DEADLINE
        robot = support.FakeRobot()
        arrived = threading.Semaphore(0)

        def on_event(info):
            time.sleep(0.0005)  # lets go of the interpreter lock mid-callback
            arrived.release()

        robot.setEventWatcher(t.Event.safety, on_event, {})
        robot.setEventWatcher(t.Event.logReporter, None, {})
        robot.deliver_until_exit(t.Event.safety, "safety", threads=4, period_us=1000)
        robot.deliver_until_exit(t.Event.logReporter, "invalidUtf8", threads=1, period_us=1000)
        for _ in range(10):
            assert arrived.acquire(timeout=STALL_DEADLINE)
        """
    with ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        results = list(pool.map(lambda _: run_python(script), range(20)))
    assert [(r.returncode, r.stderr) for r in results] == [(0, "")] * 20
    assert all(set(r.stdout.splitlines()) <= {"Callback is not set!"} for r in results)
