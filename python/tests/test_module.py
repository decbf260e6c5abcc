import sys

import pytest

import tanduSDK_python as t
import _tandu_test_support as support


COMPILED_FOR = "%d.%d" % sys.version_info[:2]


@pytest.mark.parametrize(
    "compiled, runtime, matches",
    [
        ("3.10", "3.10.12 (main, Nov 20 2023, 15:14:05) [GCC 11.4.0]", True),
        ("3.10", "3.10", True),
        ("3.10", "3.10+", True),
        ("3.10", "3.1 (main)", False),
        ("3.10", "3.11.4 (main)", False),
        ("3.10", "3.100.1", False),
        ("3.10", "3.9.18", False),
        ("3.10", "", False),
        ("3.11", "3.11.2 (main, Mar 13 2023, 12:18:29) [GCC 12.2.0]", True),
        ("3.11", "3.110", False),
        ("3.12", "3.12.0rc1", True),
    ],
)
def test_version_check_compares_prefix_and_next_character(compiled, runtime, matches):
    assert support.version_matches(compiled, runtime) is matches


def test_version_mismatch_message_names_both_versions():
    assert support.version_mismatch_message("3.10", "3.11.4 (main)") == (
        "Python version mismatch: module was compiled for Python 3.10, "
        "but the interpreter version is incompatible: 3.11.4 (main)."
    )


def test_running_interpreter_passes_the_check():
    assert support.version_matches(COMPILED_FOR, sys.version)


def test_module_docstring_and_submodule_names():
    assert "tanduSDK" in t.__doc__ and "\n" not in t.__doc__
    assert t.RtSupportedFields.__name__ == "tanduSDK_python.RtSupportedFields"
    assert t.EventInfoKey.Safety.__name__ == "tanduSDK_python.EventInfoKey.Safety"
    assert sys.modules["tanduSDK_python.EventInfoKey.Safety"] is t.EventInfoKey.Safety
    import tanduSDK_python.RtSupportedFields as fields

    assert fields is t.RtSupportedFields


def _docstrings(namespace, seen):
    """(qualified name, docstring) of every class, function and method
    reachable from `namespace`, its submodules included."""
    import types

    for name, value in vars(namespace).items():
        if id(value) in seen or name.startswith("__"):
            continue
        seen.add(id(value))
        where = getattr(namespace, "__name__", "?") + "." + name
        if isinstance(value, types.ModuleType):
            if value.__name__.startswith("tanduSDK_python"):
                yield from _docstrings(value, seen)
        elif isinstance(value, type):
            yield where, value.__doc__ or ""
            yield from _docstrings(value, seen)
        elif callable(value) or isinstance(value, property):
            yield where, getattr(value, "__doc__", None) or ""


def test_docstrings_name_only_exceptions_python_raises():
    import builtins
    import re

    named = {}
    for where, doc in _docstrings(t, set()):
        for exception in re.findall(r"[A-Za-z_]\w*(?:Exception|Error)\b", doc):
            if not isinstance(getattr(builtins, exception, None), type):
                named.setdefault(exception, []).append(where)
    assert not named, named


def test_help_shows_each_overload_once():
    """An overload registered twice with one signature is never reached by a
    call (the first always matches) and shows in help() as a second, other
    described form of the same call."""
    import re

    repeated = {}
    for where, value in _docstrings(t, set()):
        functions = [(where, value)]
        cls = t
        for part in where.split(".")[1:]:
            cls = getattr(cls, part, None)
        if isinstance(cls, type) and "__init__" in vars(cls):
            functions.append((where + ".__init__", cls.__init__.__doc__ or ""))
        for name, doc in functions:
            signatures = re.findall(r"^\d+\. (\w+\(.*\) -> .*)$", doc, re.M)
            if len(set(signatures)) != len(signatures):
                repeated[name] = signatures
    assert not repeated, repeated


@pytest.mark.parametrize(
    "ec, expected",
    [({"message": "文本"}, "文本"), ({"message": 5}, 5), ({"ec": 1, "message": None}, None)],
)
def test_message_returns_the_stored_object(ec, expected):
    assert t.message(ec) is expected or t.message(ec) == expected


def test_message_failures():
    with pytest.raises(KeyError):
        t.message({})
    with pytest.raises(TypeError):
        t.message(ec={"message": "x"})
    with pytest.raises(TypeError):
        t.message(["message"])
    with pytest.raises(TypeError):
        t.message()


class SubDict(dict):
    pass


def test_ec_dict_gets_ec_then_message_and_keeps_other_keys():
    robot = support.FakeRobot()
    ec = SubDict(caller="kept", message="old")
    robot.fail_next(-260)
    robot.setEventWatcher(t.Event.safety, None, ec)
    assert ec["ec"] == -260 and ec["message"] == "数据值错误, 可能是通信协议不匹配"
    assert list(ec) == ["caller", "message", "ec"]
    assert t.message(ec) == ec["message"]

    fresh = {"caller": 1}
    robot.fail_next(0)
    robot.setEventWatcher(t.Event.safety, None, fresh)
    assert list(fresh) == ["caller", "ec", "message"]
    assert fresh["ec"] == 0 and isinstance(fresh["message"], str)

    # The same dict serves the next call, which replaces both entries.
    robot.setEventWatcher(t.Event.safety, None, ec)
    assert ec["ec"] == 0 and ec["caller"] == "kept"


@pytest.mark.parametrize("bad_ec", [None, [], "ec"])
def test_ec_must_be_a_dict(bad_ec):
    with pytest.raises(TypeError):
        support.FakeRobot().setEventWatcher(t.Event.safety, None, bad_ec)


def test_ec_is_required():
    with pytest.raises(TypeError):
        support.FakeRobot().setEventWatcher(t.Event.safety, None)


def test_library_exception_reaches_python_as_runtime_error(run_python):
    # The first robot made chooses the message language for the process; a
    # fresh interpreter shows the texts of a process that has made none.
    result = run_python(
        """
        import tanduSDK_python as t
        try:
            t.Frame([1.0, 2.0, 3.0])
        except RuntimeError as error:
            print(error)
        """
    )
    assert result.stdout.strip() == "参数错误: 位姿初始化接收6或16个参数", result.stderr


def test_rt_supported_fields():
    expected = {
        "jointPos_m": "q_m",
        "tcpPose_m": "pos_m",
        "tcpPoseAbc_m": "pos_abc_m",
        "elbow_m": "psi_m",
        "keypads": "io_keypad",
        "exJointPos_m": "ex_q_m",
        "exJointVel_m": "ex_dq_m",
        "exMotor_m": "ex_motor_m",
    }
    fields = t.RtSupportedFields
    assert {n: getattr(fields, n) for n in dir(fields) if not n.startswith("__")} == expected
    lines = fields.__doc__.split("\n")
    assert lines[1] == "" and [l.split(":")[0] for l in lines[2:]] == list(expected)
    assert fields.__doc__.endswith(" ")


EVENT_KEYS = {
    "MoveExecution": {
        "ID": "cmdID",
        "ReachTarget": "reachTarget",
        "WaypointIndex": "wayPointIndex",
        "Error": "error",
        "Remark": "remark",
        "CustomInfo": "customInfo",
    },
    "Safety": {"Collided": "collided"},
    "ArcWeldState": {
        "Current": "current",
        "Voltage": "voltage",
        "State": "state",
        "Speed": "speed",
        "RunningError": "runningError",
        "WeldingName": "welding_name",
        "ArcWelding": "arc_welding",
        "WeldingDistance": "distance",
        "WeldingPathNum": "pathNumber",
    },
    "QlExecution": {
        "TaskName": "taskName",
        "LookaheadLine": "lookaheadLine",
        "LookaheadFile": "lookaheadFile",
        "ExecuteLine": "executeLine",
        "ExecuteFile": "executeFile",
    },
    "LogReporter": {"Ecode": "ecode", "Edetail": "edetail"},
    "LaserTrackState": {
        "DeviceName": "device_name",
        "Connect": "connect",
        "LaserOn": "laser_state",
        "PowerOn": "power_state",
    },
    "AnticollisionState": {"Signal": "signal", "Enable": "enable", "Block": "block", "Countdown": "countdown"},
    "SchedState": {"Enable": "enable", "RegisterEnable": "register_enable", "Status": "sched_status"},
    "DisconnectionBehaviour": {"Behaviour": "behaviour", "DetectTime": "detect_time"},
}


@pytest.mark.parametrize("name, keys", EVENT_KEYS.items())
def test_event_info_keys(name, keys):
    sub = getattr(t.EventInfoKey, name)
    assert sub.__name__ == "tanduSDK_python.EventInfoKey." + name
    assert {n: getattr(sub, n) for n in dir(sub) if not n.startswith("__")} == keys
    doc = sub.__doc__.split("\n")
    if name == "Safety":
        assert len(doc) == 1
    else:
        assert doc[1] == "" and [line.split(":")[0] for line in doc[2:]] == list(keys)


def test_event_info_key_submodules_in_order():
    names = [n for n in vars(t.EventInfoKey) if not n.startswith("__")]
    assert names == list(EVENT_KEYS)
    assert t.EventInfoKey.__doc__ == "事件信息字段"
