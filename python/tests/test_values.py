import gc
import re
import weakref

import pytest

import tanduSDK_python as t
import _tandu_test_support as support

ZERO3 = [0.0] * 3
ZERO16 = [0.0] * 16
MATRIX = [float(i) for i in range(16)]


# (constructor arguments, trans, rpy, pos)
FRAME_FORMS = [
    ((), ZERO3, ZERO3, ZERO16),
    (([0.1, 0.2, 0.3], [0.0, 0.0, 1.57]), [0.1, 0.2, 0.3], [0.0, 0.0, 1.57], ZERO16),
    (((1, 2, 3, 4, 5, 6),), [1.0, 2.0, 3.0], [4.0, 5.0, 6.0], ZERO16),
    ((MATRIX,), ZERO3, ZERO3, MATRIX),
]


@pytest.mark.parametrize("cls", [t.Frame, t.CartesianPosition])
@pytest.mark.parametrize("args, trans, rpy, pos", FRAME_FORMS)
def test_frame_constructors_keep_the_two_forms_apart(cls, args, trans, rpy, pos):
    frame = cls(*args)
    assert (frame.trans, frame.rpy, frame.pos) == (trans, rpy, pos)


def test_frame_keywords():
    assert t.Frame(values=[1, 2, 3, 4, 5, 6]).rpy == [4.0, 5.0, 6.0]
    assert t.Frame(values=MATRIX).pos == MATRIX
    assert t.Frame(frame=[1, 2, 3, 4, 5, 6]).trans == [1.0, 2.0, 3.0]
    assert t.Frame(trans=[1, 2, 3], rpy=[0, 0, 0]).trans == [1.0, 2.0, 3.0]
    with pytest.raises(TypeError):
        t.CartesianPosition(frame=[1, 2, 3, 4, 5, 6])


@pytest.mark.parametrize("count", [0, 3, 5, 7, 15, 17])
@pytest.mark.parametrize("build", [t.Frame, t.CartesianPosition, lambda v: t.Frame(values=v)])
def test_list_of_wrong_length_raises_the_library_error(build, count):
    with pytest.raises(RuntimeError) as info:
        build([0.5] * count)
    # The language follows the locale once any robot has been constructed in
    # this process, which the robot tests do.
    assert str(info.value) in (
        "参数错误: 位姿初始化接收6或16个参数",
        "invalidArguments: Invalid number of elements, should be 6 or 16",
    )


def test_list_properties_are_copies_and_fixed_length():
    frame = t.Frame()
    frame.trans[0] = 9.0
    assert frame.trans == ZERO3
    frame.trans = (1, 2, 3)
    assert frame.trans == [1.0, 2.0, 3.0] and frame.pos == ZERO16
    for bad in ([1.0, 2.0], [1.0] * 4, "abc", [1, "x", 3]):
        with pytest.raises(TypeError):
            frame.trans = bad
    assert frame.trans == [1.0, 2.0, 3.0]
    with pytest.raises(TypeError):
        frame.pos = [0.0] * 15


def test_no_instance_dictionary():
    for obj in (t.Frame(), t.CartesianPosition(), t.JointPosition(), t.Load(1, ZERO3, ZERO3), t.SchedSetting()):
        with pytest.raises(AttributeError):
            obj.misspelt = 1


def test_finishable_flag():
    for obj in (t.Finishable(), t.CartesianPosition([1, 2, 3, 4, 5, 6]), t.JointPosition(2), t.Torque(2)):
        assert obj.isFinished() == 0
        obj.setFinished()
        obj.setFinished()
        assert obj.isFinished() == 170
    position = t.CartesianPosition([1, 2, 3, 4, 5, 6])
    position.setFinished()
    assert position.trans == [1.0, 2.0, 3.0]


def test_cartesian_position_defaults_and_fields():
    position = t.CartesianPosition([0.1, 0.2, 0.3], [0.0, 0.0, 0.0])
    assert isinstance(position, t.Frame) and isinstance(position, t.Finishable)
    assert (position.elbow, position.hasElbow, position.confData, position.external) == (0.0, False, [], [])
    position.confData = [1, -1]
    position.external = (0.5,)
    position.elbow = 1
    assert position.confData == [1, -1] and position.external == [0.5] and position.elbow == 1.0
    with pytest.raises(TypeError):
        position.confData = [2**31]
    with pytest.raises(TypeError):
        position.confData = [1.5]


def test_returned_cartesian_position_owns_every_member():
    position = support.returned_cartesian_position()
    assert position.trans == pytest.approx([0.1, 0.2, 0.3]) and position.rpy == pytest.approx([0.4, 0.5, 0.6])
    assert (position.elbow, position.hasElbow, position.confData, position.external) == (0.7, True, [1, -1, 0], [2.5])
    assert position.isFinished() == 170
    position.external = []
    assert support.returned_cartesian_position().external == [2.5]


# (constructor arguments, joints)
JOINT_FORMS = [
    ((), []),
    (([0.1, 0.2],), [0.1, 0.2]),
    (((1, 2, 3),), [1.0, 2.0, 3.0]),
    (([],), []),
    ((3,), ZERO3),
    ((2, -1.5), [-1.5, -1.5]),
    ((0,), []),
]


@pytest.mark.parametrize("args, values", JOINT_FORMS)
def test_joint_position_and_torque_forms(args, values):
    joints = t.JointPosition(*args)
    torque = t.Torque(*args)
    assert joints.joints == values and joints.external == [] and torque.tau == values
    assert isinstance(torque, t.Finishable) and joints.isFinished() == 0


@pytest.mark.parametrize("cls", [t.JointPosition, t.Torque])
def test_joint_value_failures(cls):
    for args in ((3.0,), (-1,), ("ab",), (1, 2, 3)):
        with pytest.raises(TypeError):
            cls(*args)
    with pytest.raises(ValueError, match="cannot create std::vector larger than max_size()"):
        cls(2**62)
    with pytest.raises(MemoryError):
        cls(2**59)
    assert cls(n=2, v=1).__class__ is cls


def test_offset_views_write_through_and_keep_owner_alive():
    offset = t.CartesianPositionOffset(t.CartesianPositionOffsetType.offs, t.Frame())
    frame = offset.frame
    kind = offset.type
    frame.trans = [0.0, 0.0, 0.1]
    assert offset.frame.trans == [0.0, 0.0, 0.1]
    offset.type = t.CartesianPositionOffsetType.relTool
    assert kind == t.CartesianPositionOffsetType.relTool

    separate = t.Frame([1, 2, 3, 4, 5, 6])
    offset.frame = separate
    separate.trans = [9, 9, 9]
    assert offset.frame.trans == [1.0, 2.0, 3.0]

    owner = weakref.ref(offset)
    del offset
    gc.collect()
    assert owner() is not None
    frame.rpy = [1, 1, 1]
    assert owner().frame.rpy == [1.0, 1.0, 1.0]


def test_offset_copies_only_the_frame_part():
    position = t.CartesianPosition([1, 2, 3, 4, 5, 6])
    position.elbow = 2.0
    offset = t.CartesianPositionOffset(t.CartesianPositionOffsetType.none, position)
    assert type(offset.frame) is t.Frame and offset.frame.trans == [1.0, 2.0, 3.0]
    with pytest.raises(TypeError):
        t.CartesianPositionOffset(t.Frame(), t.CartesianPositionOffsetType.none)


def test_load_and_toolset():
    load = t.Load(1.5, (0, 0, 0.1), [0, 0, 0])
    assert (load.mass, load.cog, load.inertia) == (1.5, [0.0, 0.0, 0.1], ZERO3)
    load.cog[2] = 5.0
    assert load.cog == [0.0, 0.0, 0.1]
    for args in ((), (1.0, [0, 0], ZERO3), (1.0, ZERO3, [0, 0, 0, 0]), ("1", ZERO3, ZERO3)):
        with pytest.raises(TypeError):
            t.Load(*args)

    tools = t.Toolset()
    assert tools.end.pos == ZERO16 and tools.ref.pos == ZERO16 and tools.load.mass == 0.0
    end = tools.end
    end.trans = [0.0, 0.0, 0.2]
    assert tools.end.trans == [0.0, 0.0, 0.2]
    tools.load.mass = 3.0
    assert tools.load.mass == 3.0
    tools.end = t.CartesianPosition([1, 1, 1, 0, 0, 0])
    assert type(tools.end) is t.Frame and end.trans == [1.0, 1.0, 1.0]

    owner = weakref.ref(tools)
    del tools
    gc.collect()
    assert owner() is not None and end.trans == [1.0, 1.0, 1.0]

    built = t.Toolset(load=load, end=t.Frame(MATRIX), ref=t.Frame())
    load.mass = 9.0
    assert built.load.mass == 1.5 and built.end.pos == MATRIX


def test_work_tool_info_and_calibration_result():
    info = t.WorkToolInfo(name="tool1", isHeld=True, posture=t.Frame([1, 2, 3, 0, 0, 0]), load=t.Load(2, ZERO3, ZERO3))
    assert (info.name, info.alias, info.robotHeld, info.pos.trans, info.load.mass) == (
        "tool1", "", True, [1.0, 2.0, 3.0], 2.0)
    with pytest.raises(TypeError):
        t.WorkToolInfo(name="x", robotHeld=True, pos=t.Frame(), load=t.Load(0, ZERO3, ZERO3))
    default = t.WorkToolInfo()
    assert (default.name, default.robotHeld, default.pos.pos) == ("", False, ZERO16)
    default.name = b"\xff"
    with pytest.raises(UnicodeDecodeError):
        default.name

    result = t.FrameCalibrationResult()
    assert result.errors == ZERO3 and result.frame.trans == ZERO3
    with pytest.raises(TypeError):
        t.FrameCalibrationResult(t.Frame())


def test_info_keypad_log_and_project_records():
    info = t.Info()
    assert (info.id, info.version, info.type, info.joint_num) == ("", "", "", 0)
    assert not hasattr(info, "mac")
    for bad in (2**31, 1.0):
        with pytest.raises(TypeError):
            info.joint_num = bad
    info.joint_num = 7
    assert info.joint_num == 7

    keys = t.KeyPadState()
    keys.key3_state = True
    assert [getattr(keys, f"key{i}_state") for i in range(1, 8)] == [False, False, True] + [False] * 4

    for log in (t.LogInfo(5, "2024-01-01", "内容", "repair"),
                t.LogInfo(id=5, timestamp="2024-01-01", content="内容", repair="repair")):
        assert (log.id, log.timestamp, log.content, log.repair) == (5, "2024-01-01", "内容", "repair")
    with pytest.raises(AttributeError):
        log.id = 6
    with pytest.raises(TypeError):
        t.LogInfo()

    project = t.QLProjectInfo("proj")
    assert project.taskList == []
    project.taskList.append("x")
    assert project.taskList == []
    project.taskList = ("a", "b")
    assert project.taskList == ["a", "b"]
    with pytest.raises(TypeError):
        project.taskList = "ab"
    with pytest.raises(TypeError):
        t.QLProjectInfo()
    project.name = b"\xff"
    with pytest.raises(UnicodeDecodeError):
        project.name


def entry_fields(entry):
    return (entry.id, entry.enable, entry.name, entry.count,
            (entry.register_binding.type, entry.register_binding.name),
            (entry.register_cancel.type, entry.register_cancel.name),
            (entry.register_status.type, entry.register_status.name))


def test_sched_entry_constructors():
    assert entry_fields(t.SchedEntry()) == (0, False, "", 0, ("", ""), ("", ""), ("", ""))
    first, second = t.SchedEntry(3), t.SchedEntry(id=3)
    assert entry_fields(first) == (3, False, "", 1, ("DI", ""), ("DI", ""), ("DO", ""))
    first.register_binding.name = "DI0_1"
    assert first.register_binding.name == "DI0_1" and second.register_binding.name == ""

    binding = t.SignalBinding()
    binding.type, binding.name = "REG", "r1"
    entry = t.SchedEntry(2, True, "proj", 4, binding, binding, binding)
    binding.name = "changed"
    assert entry_fields(entry) == (2, True, "proj", 4, ("REG", "r1"), ("REG", "r1"), ("REG", "r1"))
    for args, kwargs in (((), {"enable": True}), ((1, False, "", 1, None), {}),
                         ((1, False, "", 1, t.SchedStatus()), {}), ((1.0,), {})):
        with pytest.raises(TypeError):
            t.SchedEntry(*args, **kwargs)


def test_sched_entry_binding_assignment_copies_in_place():
    entry = t.SchedEntry(1)
    view = entry.register_status
    binding = t.SignalBinding()
    binding.type = "REG"
    entry.register_status = binding
    binding.type = "DI"
    assert view.type == "REG" and entry.register_status.type == "REG"
    with pytest.raises(TypeError):
        entry.register_status = None


def test_sched_setting_defaults_and_views():
    setting = t.SchedSetting()
    entries = setting.schedEntrys
    assert [entry_fields(e) for e in entries] == [
        (k, False, "", 1, ("DI", ""), ("DI", ""), ("DO", "")) for k in range(1, 9)]
    entries[0].enable = True
    assert setting.schedEntrys[0].enable is True
    entries[1] = t.SchedEntry(99)
    assert setting.schedEntrys[1].id == 2

    setting.schedEntrys = setting.schedEntrys
    assert [e.id for e in setting.schedEntrys] == list(range(1, 9)) and setting.schedEntrys[0].enable

    replacement = [t.SchedEntry(10 + k, name=f"p{k}") for k in range(8)]
    setting.schedEntrys = replacement
    replacement[0].name = "changed"
    assert [e.name for e in setting.schedEntrys] == [f"p{k}" for k in range(8)]
    assert entries[0].name == "p0"
    for bad in (replacement[:7], replacement + replacement[:1], replacement[:7] + [None]):
        with pytest.raises(TypeError):
            setting.schedEntrys = bad
    assert setting.schedEntrys[0].id == 10


def test_sched_views_chain_their_owners():
    setting = t.SchedSetting()
    binding = setting.schedEntrys[4].register_cancel
    owner = weakref.ref(setting)
    del setting
    gc.collect()
    assert owner() is not None
    binding.name = "DI1_0"
    assert owner().schedEntrys[4].register_cancel.name == "DI1_0"


def test_sched_status_defaults():
    status = t.SchedStatus()
    assert (status.id, status.state, status.rank, status.count) == (0, "", 0, 0)
    assert (t.SignalBinding().type, t.SignalBinding().name) == ("", "")


# (class, the signatures a TypeError lists, in the order the forms are tried:
# each once)
JOINT_SIGNATURES = [
    (t.JointPosition, ["()", "(joints: List[float])", "(n: int, v: float = 0.0)"]),
    (t.Torque, ["()", "(tau: List[float])", "(n: int, v: float = 0.0)"]),
]


@pytest.mark.parametrize("cls, signatures", JOINT_SIGNATURES)
def test_joint_value_type_error_lists_every_form(cls, signatures):
    with pytest.raises(TypeError) as failure:
        cls("ab")
    listed = re.findall(r"^ +\d+\. tanduSDK_python\.\w+(\(.*\))$", str(failure.value), re.MULTILINE)
    assert listed == signatures
