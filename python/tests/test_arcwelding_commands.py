"""The welding command classes of tanduSDK_python.arcwelding: construction
with defaults, by position and by keyword; each field's type on the way in
and out; refusal of wrong types; and a copy made in C++ holding exactly what
Python sees."""

import copy
from collections import namedtuple

import pytest

import tanduSDK_python as t
from _tandu_test_support import round_trip

aw = t.arcwelding


def pos(*values):
    return t.CartesianPosition(list(values))


def start():
    return pos(0.1, 0.2, 0.3, 0.4, 0.5, 0.6)


def target():
    return pos(0.7, 0.8, 0.9, 1.0, 1.1, 1.2)


def aux():
    return pos(1.3, 1.4, 1.5, 1.6, 1.7, 1.8)


def offset(x):
    return t.CartesianPositionOffset(t.CartesianPositionOffsetType.offs, pos(x, 0, 0, 0, 0, 0))


def plain(value):
    """A comparable form of a field's value: bound objects become the dict
    of their data attributes (recursively), enum members their name."""
    if isinstance(value, (bool, int, float, str)) or value is None:
        return value
    if isinstance(value, (list, tuple)):
        return tuple(plain(v) for v in value)
    if hasattr(type(value), "__members__"):
        return type(value).__name__ + "." + value.name
    return {
        name: plain(getattr(value, name))
        for name in dir(value)
        if not name.startswith("_") and not callable(getattr(value, name))
    }


class Attr:
    """A read-write attribute."""

    def __init__(self, name):
        self.name = name

    def get(self, command):
        return getattr(command, self.name)

    def set(self, command, value):
        setattr(command, self.name, value)


class Named:
    """A parameter-set name behind setX(name, ec) and getX()."""

    def __init__(self, suffix):
        self.name = suffix

    def get(self, command):
        return getattr(command, "get" + self.name)()

    def set(self, command, value):
        ec = {"kept": "yes"}
        getattr(command, "set" + self.name)(value, ec)
        assert ec["kept"] == "yes" and ec["ec"] == 0 and isinstance(ec["message"], str), ec


class Wire:
    """Time, speed and flag of a wire command, read into boxes and set with
    setX(time, speed, flag, ec); the value is the triple."""

    def __init__(self, suffix):
        self.name = suffix

    def get(self, command):
        boxes = t.PyTypeDouble(), t.PyTypeDouble(), t.PyTypeBool()
        assert getattr(command, "get" + self.name)(*boxes) is None
        return tuple(box.content() for box in boxes)

    def set(self, command, value):
        ec = {"kept": "yes"}
        getattr(command, "set" + self.name)(*value, ec)
        assert ec["kept"] == "yes" and ec["ec"] == 0, ec


# A field: how to reach it, values that store (given, stored) and values
# refused with TypeError.
Field = namedtuple("Field", "access good bad")
# A command class: the arguments it needs and what it then holds; all its
# arguments by position and by keyword and what it then holds; its fields;
# argument lists that its constructor refuses.
Case = namedtuple("Case", "cls required defaults full keywords full_state fields bad_args base", defaults=(None,))

NAME_VALUES = [("x", "x"), ("", ""), (b"raw", "raw"), (bytearray(b"ba"), "ba"), ("焊接", "焊接")]
NAME_BAD = [None, 1, 1.5, ["x"]]


def name_field(access):
    return Field(access, NAME_VALUES, NAME_BAD)


def position_field(name):
    return Field(Attr(name), [(aux(), plain(aux()))], [None, 1, [0.1] * 6])


def offset_field(name):
    return Field(Attr(name), [(offset(0.5), plain(offset(0.5)))], [None, start()])


def float_field(name):
    return Field(Attr(name), [(2, 2.0), (20.0, 20.0), (-1.0, -1.0)], ["x", None, [1.0]])


def int_field(name):
    return Field(Attr(name), [(7, 7), (-1, -1), (2**31 - 1, 2**31 - 1)], [1.5, "x", None, 2**31, -(2**31) - 1])


def wire_field(suffix):
    return Field(Wire(suffix), [((3, 4.5, True), (3.0, 4.5, True)), ((1.5, 2.5, False), (1.5, 2.5, False))],
                 [("x", 1.0, True), (1.0, None, True), (1.0, 1.0, "x")])


def arc_set_opt_value():
    opt = aw.ArcSetOpt()
    opt.arc_data = "other"
    opt.ref_start = False
    opt.distance = 5.0
    return opt


DEFAULT_ARC_SET = {"arc_data": "", "ref_start": True, "distance": 0.0}


def path_move_fields():
    return [
        name_field(Named("WeaveData")),
        name_field(Named("TrackData")),
        Field(Attr("arc_set_opt"), [(arc_set_opt_value(), plain(arc_set_opt_value()))], [None, 1, "x"]),
    ]


def path_move_state(weave, track, **base):
    state = {Named("WeaveData"): weave, Named("TrackData"): track, Attr("arc_set_opt"): DEFAULT_ARC_SET}
    state.update({Attr(name): value for name, value in base.items()})
    return state


def empty_command(cls):
    return Case(cls, (), {}, (), {}, {}, [], [(1,), (None,)])


CASES = [
    Case(aw.ArcOnCommand, (), {Named("ArcOnData"): "default", Named("ArcData"): "default"},
         ("on", "arc"), {"arcOnData": "on", "arcData": "arc"},
         {Named("ArcOnData"): "on", Named("ArcData"): "arc"},
         [name_field(Named("ArcOnData")), name_field(Named("ArcData"))], [(None,), ("a", "b", "c")]),
    Case(aw.ArcOffCommand, (), {Named("ArcOffData"): "default"},
         ("off",), {"arcOffData": "off"}, {Named("ArcOffData"): "off"},
         [name_field(Named("ArcOffData"))], [(1,)]),
    Case(aw.FeedOnWireCommand, (2.0,), {Wire("FeedOnWireData"): (2.0, 1.0, True)},
         (1.5, 2.5, 0), {"time": 1.5, "speed": 2.5, "isFeed": 0}, {Wire("FeedOnWireData"): (1.5, 2.5, False)},
         [wire_field("FeedOnWireData")], [(), ("x",), (1.0, 1.0, 0.5), (1.0, 1.0, None)]),
    Case(aw.FeedBackWireCommand, (2.0,), {Wire("FeedBackWireData"): (2.0, 1.0, True)},
         (1.5, 2.5, 0), {"time": 1.5, "speed": 2.5, "isReverse": 0}, {Wire("FeedBackWireData"): (1.5, 2.5, False)},
         [wire_field("FeedBackWireData")], [(), ("x",), (1.0, 1.0, 0.5)]),
    Case(aw.WMoveLCommand, (target(),), path_move_state("", "", target=plain(target()), speed=-1, zone=-1),
         (target(), 50, 10, "w", "tr"), {"target": target(), "speed": 50, "zone": 10, "weaveData": "w", "trackData": "tr"},
         path_move_state("w", "tr", target=plain(target()), speed=50, zone=10),
         path_move_fields(), [(), (None,), (target(), 1.5), (target(), 1, 1, None)], t.MoveLCommand),
    Case(aw.WMoveCCommand, (target(), aux()),
         path_move_state("", "", target=plain(target()), aux=plain(aux()), speed=-1, zone=-1),
         (target(), aux(), 50, 10, "w", "tr"),
         {"target": target(), "aux": aux(), "speed": 50, "zone": 10, "weaveData": "w", "trackData": "tr"},
         path_move_state("w", "tr", target=plain(target()), aux=plain(aux()), speed=50, zone=10),
         path_move_fields(), [(target(),), (target(), None)], t.MoveCCommand),
    Case(aw.WMoveCFCommand, (target(), aux(), 1.5),
         path_move_state("", "", target=plain(target()), aux=plain(aux()), angle=1.5, speed=-1, zone=-1),
         (target(), aux(), 2, 50, 10, "w", "tr"),
         {"target": target(), "aux": aux(), "angle": 2, "speed": 50, "zone": 10, "weaveData": "w", "trackData": "tr"},
         path_move_state("w", "tr", target=plain(target()), aux=plain(aux()), angle=2.0, speed=50, zone=10),
         path_move_fields(), [(target(), aux()), (target(), aux(), "x")], t.MoveCFCommand),
    Case(aw.WMoveLPendulumCommand, (start(), target(), aux()),
         {Attr("startAux"): plain(start()), Attr("target"): plain(target()), Attr("targetAux"): plain(aux()),
          Attr("enableStartAux"): True, Attr("speed"): -1, Attr("zone"): -1, Attr("frequency"): 0.1,
          Attr("dwellTimeLeft"): 0.0, Attr("dwellTimeRight"): 0.0, Attr("startAuxOffset"): plain(t.CartesianPositionOffset()),
          Attr("targetAuxOffset"): plain(t.CartesianPositionOffset()), Attr("targetOffset"): plain(t.CartesianPositionOffset())},
         (start(), target(), aux(), 50, 2, 10, 20),
         {"startAux": start(), "target": target(), "targetAux": aux(), "speed": 50, "frequency": 2,
          "dwellTimeLeft": 10, "dwellTimeRight": 20},
         {Attr("startAux"): plain(start()), Attr("target"): plain(target()), Attr("targetAux"): plain(aux()),
          Attr("enableStartAux"): True, Attr("speed"): 50, Attr("zone"): -1, Attr("frequency"): 2.0,
          Attr("dwellTimeLeft"): 10.0, Attr("dwellTimeRight"): 20.0},
         [Field(Attr("enableStartAux"), [(False, False), (True, True)], ["x", [1]]),
          position_field("startAux"), offset_field("startAuxOffset"), position_field("targetAux"),
          offset_field("targetAuxOffset"), offset_field("targetOffset"), float_field("frequency"),
          float_field("dwellTimeLeft"), float_field("dwellTimeRight")],
         [(start(), None, aux()), (start(), target(), None), (None, None, aux()), (start(), target(), aux(), 1.5),
          (start(), target())], t.MoveLCommand),
    Case(aw.WeaveOnCommand, (), {Named("WeaveData"): "default"},
         ("wv",), {"weaveData": "wv"}, {Named("WeaveData"): "wv"}, [name_field(Named("WeaveData"))], [(None,)]),
    empty_command(aw.WeaveOffCommand),
    Case(aw.LaserTrackOnCommand, (), {Named("HandEyeData"): "default", Named("LaserTrackData"): "default"},
         ("he", "lt"), {"handEyeData": "he", "laserTrackData": "lt"},
         {Named("HandEyeData"): "he", Named("LaserTrackData"): "lt"},
         [name_field(Named("HandEyeData")), name_field(Named("LaserTrackData"))], [(1, "lt")]),
    empty_command(aw.LaserTrackOffCommand),
    Case(aw.LaserSearchCommand, ("he", "ls", target()),
         {Attr("laserHandEyeData"): "he", Attr("laserSearchData"): "ls", Attr("endPoint"): plain(target()),
          Attr("speed"): -1, Attr("zone"): -1},
         ("he", "ls", target(), 30, 5),
         {"laserHandEyeData": "he", "laserSearchData": "ls", "endPoint": target(), "speed": 30, "zone": 5},
         {Attr("laserHandEyeData"): "he", Attr("laserSearchData"): "ls", Attr("endPoint"): plain(target()),
          Attr("speed"): 30, Attr("zone"): 5},
         [name_field(Attr("laserHandEyeData")), name_field(Attr("laserSearchData")), position_field("endPoint"),
          int_field("speed"), int_field("zone")],
         [("he", "ls"), ("he", "ls", None), ("he", "ls", target(), 1.5), ("he", "ls", target(), 2**31)]),
    Case(aw.SegOnCommand, (), {Attr("segData"): "default"},
         ("sg",), {"segData": "sg"}, {Attr("segData"): "sg"}, [name_field(Attr("segData"))], [(None,)]),
    empty_command(aw.SegOffCommand),
]

CASE_IDS = [case.cls.__name__ for case in CASES]


def state_of(command, expected):
    return {access: plain(access.get(command)) for access in expected}


def describe(expected):
    return {access.name: value for access, value in expected.items()}


def full_state(command, case):
    """Every data attribute plus every field that only methods reach."""
    state = plain(command)
    for field in case.fields:
        state[field.access.name] = plain(field.access.get(command))
    return state


@pytest.mark.parametrize("case", CASES, ids=CASE_IDS)
def test_construction_defaults_positions_and_keywords(case):
    built = case.cls(*case.required)
    assert describe(state_of(built, case.defaults)) == describe(case.defaults)
    assert describe(state_of(case.cls(*case.full), case.full_state)) == describe(case.full_state)
    assert describe(state_of(case.cls(**case.keywords), case.full_state)) == describe(case.full_state)
    assert type(built).__module__ == "tanduSDK_python.arcwelding"
    if case.base is not None:
        assert isinstance(built, case.base)
    with pytest.raises(AttributeError):
        built.not_a_field = 1
    with pytest.raises(TypeError):
        copy.copy(built)


@pytest.mark.parametrize("case", CASES, ids=CASE_IDS)
def test_constructor_refuses_wrong_arguments(case):
    for args in case.bad_args:
        with pytest.raises(TypeError):
            case.cls(*args)


@pytest.mark.parametrize("case", [c for c in CASES if c.fields], ids=[c.cls.__name__ for c in CASES if c.fields])
def test_fields_store_converted_values_and_refuse_wrong_types(case):
    command = case.cls(*case.required)
    for field in case.fields:
        for given, stored in field.good:
            field.access.set(command, given)
            read = plain(field.access.get(command))
            assert read == stored, field.access.name
            assert type(read) is type(stored), field.access.name
        before = plain(field.access.get(command))
        for bad in field.bad:
            with pytest.raises(TypeError):
                field.access.set(command, bad)
            assert plain(field.access.get(command)) == before, (field.access.name, bad)


@pytest.mark.parametrize("case", CASES, ids=CASE_IDS)
def test_round_trip_through_a_cpp_copy(case):
    command = case.cls(*case.full)
    for field in case.fields:  # every field away from its constructor value
        field.access.set(command, field.good[0][0])
    copied = round_trip(command)
    assert type(copied) is case.cls and copied is not command
    assert full_state(copied, case) == full_state(command, case)


def test_set_methods_keep_other_keys_and_refuse_a_non_dict_ec():
    command = aw.ArcOnCommand()
    for ec in ([], None, "ec"):
        with pytest.raises(TypeError):
            command.setArcOnData("x", ec)
    assert command.getArcOnData() == "default"

    class Dict(dict):
        pass

    ec = Dict(other=1)
    command.setArcOnData(arcOnData="y", ec=ec)
    assert command.getArcOnData() == "y" and ec["other"] == 1 and ec["ec"] == 0


def test_wire_flag_of_the_constructor_is_any_nonzero_int():
    for flag, on in [(0, False), (-5, True), (1, True), (False, False), (True, True)]:
        assert Wire("FeedOnWireData").get(aw.FeedOnWireCommand(1.0, 1.0, flag))[2] is on
        assert Wire("FeedBackWireData").get(aw.FeedBackWireCommand(1.0, isReverse=flag))[2] is on
    boxes = t.PyTypeDouble(), t.PyTypeBool(), t.PyTypeBool()  # a flag box where a number goes
    with pytest.raises(TypeError):
        aw.FeedOnWireCommand(1.0).getFeedOnWireData(*boxes)


def test_pendulum_without_a_start_point():
    command = aw.WMoveLPendulumCommand(None, target(), aux(), 20)
    assert command.enableStartAux is False
    assert command.startAux.trans == [0.0] * 3 and command.startAux.rpy == [0.0] * 3
    assert plain(command.target) == plain(target()) and plain(command.targetAux) == plain(aux())
    assert (command.speed, command.zone, command.frequency) == (20, -1, 0.1)
    command.startAux = start()  # setting the point does not switch it on
    assert command.enableStartAux is False
    by_keyword = aw.WMoveLPendulumCommand(targetAux=aux(), startAux=None, target=target())
    assert plain(by_keyword) == plain(aw.WMoveLPendulumCommand(None, target(), aux()))


def test_positions_are_copied_in_and_viewed_out():
    given = target()
    search = aw.LaserSearchCommand("he", "ls", given)
    pendulum = aw.WMoveLPendulumCommand(start(), given, aux())
    given.trans = [9.0, 9.0, 9.0]
    assert search.endPoint.trans == target().trans and pendulum.target.trans == target().trans

    view = search.endPoint
    assert search.endPoint is view  # one view while it lives
    view.trans = [5.0, 5.0, 5.0]
    assert search.endPoint.trans == [5.0, 5.0, 5.0]
    del search
    assert view.trans == [5.0, 5.0, 5.0]  # the view keeps its command alive

    line = aw.WMoveLCommand(target())
    opt = line.arc_set_opt
    opt.distance = 5.0
    assert line.arc_set_opt.distance == 5.0
