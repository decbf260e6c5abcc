import copy
import operator
import pickle

import pytest

import tanduSDK_python as t

SIGNED = (-(2**31), 2**31 - 1)
UNSIGNED = (0, 2**32 - 1)

# name: (members in order, range, strict equality)
ENUMS = {
    "OperationState": (
        dict(idle=0, jog=1, rtControlling=2, drag=3, qlProgram=4, demo=5, dynamicIdentify=6,
             frictionIdentify=7, loadIdentify=8, moving=9, jogging=10, unknown=-1),
        SIGNED, True),
    "WorkType": (dict(industrial=0, collaborative=1), SIGNED, True),
    "OperateMode": (dict(manual=0, automatic=1, unknown=-1), SIGNED, True),
    "PowerState": (dict(on=0, off=1, estop=2, gstop=3, unknown=-1), SIGNED, True),
    "CoordinateType": (dict(flangeInBase=0, endInRef=1), SIGNED, True),
    "MotionControlMode": (dict(Idle=0, NrtCommandMode=1, NrtQLTask=2), UNSIGNED, True),
    "StopLevel": (dict(stop0=0, stop1=1, stop2=2, suppleStop=3), SIGNED, True),
    "DragParameterSpace": (dict(jointSpace=0, cartesianSpace=1), UNSIGNED, False),
    "DragParameterType": (dict(translationOnly=0, rotationOnly=1, freely=2), UNSIGNED, False),
    "FrameType": (dict(world=0, base=1, flange=2, tool=3, wobj=4, path=5, rail=6), SIGNED, True),
    "JogOptSpace": (
        dict(world=0, flange=1, baseFrame=2, toolFrame=3, wobjFrame=4, jointSpace=5,
             singularityAvoidMode=6, baseParallelMode=7),
        UNSIGNED, False),
    "TabroOptVout": (dict(off=0, reserve=1, supply12v=2, supply24v=3), UNSIGNED, False),
    "AvoidSingularityMethod": (dict(lockAxis4=0, wrist=1, jointWay=2), SIGNED, True),
    "Event": (
        dict(moveExecution=0, safety=1, arcWeldState=2, qlExecution=3, logReporter=4, lasertrackState=5,
             anticollisionState=6, schedState=7, disconnectionBehaviour=8),
        SIGNED, True),
    "CartesianPositionOffsetType": (dict(none=0, offs=1, relTool=2), UNSIGNED, False),
    "MoveCFCommandRotType": (dict(constPose=0, rotAxis=1, fixedAxis=2), UNSIGNED, False),
    "LogInfoLevel": (dict(info=0, warning=1, error=2), UNSIGNED, False),
}

# Order in which the module creates them (a later export wins).
CREATION_ORDER = [
    "OperationState", "WorkType", "OperateMode", "PowerState", "CoordinateType", "MotionControlMode",
    "StopLevel", "DragParameterSpace", "DragParameterType", "FrameType", "JogOptSpace", "TabroOptVout",
    "AvoidSingularityMethod", "Event", "CartesianPositionOffsetType", "MoveCFCommandRotType", "LogInfoLevel",
]


@pytest.mark.parametrize("name", ENUMS)
def test_members_values_and_docstrings(name):
    members, _, _ = ENUMS[name]
    cls = getattr(t, name)
    assert {k: int(v) for k, v in cls.__members__.items()} == members
    assert list(cls.__members__) == list(members)
    for member_name, number in members.items():
        member = getattr(cls, member_name)
        assert member.value == number and member.name == member_name
        assert hash(member) == hash(number) and operator.index(member) == number
        assert str(member) == f"{name}.{member_name}"
    doc = cls.__doc__
    assert "Members:" in doc
    positions = [doc.index("\n  " + m + " : ") for m in members]
    assert positions == sorted(positions)


@pytest.mark.parametrize("name", ENUMS)
def test_range_of_constructor(name):
    _, (low, high), _ = ENUMS[name]
    cls = getattr(t, name)
    assert cls(low).value == low and cls(high).value == high
    for bad in (low - 1, high + 1, 1.0, "1", None):
        with pytest.raises(TypeError):
            cls(bad)
    assert cls(high).name == "???"


@pytest.mark.parametrize("name", ENUMS)
def test_equality_rules(name):
    members, _, strict = ENUMS[name]
    cls = getattr(t, name)
    first_name, number = next(iter(members.items()))
    member = getattr(cls, first_name)
    assert member == cls(number) and not member != cls(number)
    assert (member == number) is (not strict)
    assert (member != number) is strict
    assert member != None  # noqa: E711
    assert not member == None  # noqa: E711
    other = t.FrameType.world if name != "FrameType" else t.JogOptSpace.world
    assert member != other


@pytest.mark.parametrize("name", ENUMS)
def test_no_ordering_or_arithmetic(name):
    member = next(iter(getattr(t, name).__members__.values()))
    for op in (operator.lt, operator.ge, operator.and_, operator.add):
        with pytest.raises(TypeError):
            op(member, member)
    with pytest.raises(TypeError):
        ~member


@pytest.mark.parametrize("name", ENUMS)
def test_pickle_and_copy(name):
    for member in getattr(t, name).__members__.values():
        for clone in (pickle.loads(pickle.dumps(member)), copy.copy(member), copy.deepcopy(member)):
            assert clone == member and clone.name == member.name and type(clone) is type(member)


def test_exports_follow_creation_order():
    winners = {}
    for name in CREATION_ORDER:
        for member_name in ENUMS[name][0]:
            winners[member_name] = getattr(getattr(t, name), member_name)
    for member_name, member in winners.items():
        assert getattr(t, member_name) is member, member_name
    assert t.off is t.TabroOptVout.off and t.PowerState.off.value == 1
    assert t.unknown is t.PowerState.unknown
    assert t.flange is t.JogOptSpace.flange and t.FrameType.flange.value == 2
    assert t.jointSpace.value == 5


def test_enum_parameters_take_only_their_enum():
    offset = t.CartesianPositionOffset()
    with pytest.raises(TypeError):
        offset.type = 1
    with pytest.raises(TypeError):
        t.CartesianPositionOffset(t.MoveCFCommandRotType.rotAxis, t.Frame())
    offset.type = t.CartesianPositionOffsetType.relTool
    assert offset.type == 2


def test_named_cases():
    assert t.LogInfoLevel.warning == 1
    assert t.PowerState.off != 1 and t.PowerState.off == t.PowerState(1)
    assert t.OperationState(-1) == t.OperationState.unknown and t.OperationState(-1).name == "unknown"
    assert t.MotionControlMode(3).name == "???"
    assert t.Event(3) == t.Event.qlExecution and int(t.Event.disconnectionBehaviour) == 8
    assert t.schedState is t.Event.schedState
    assert "RtCommand" not in t.MotionControlMode.__members__
