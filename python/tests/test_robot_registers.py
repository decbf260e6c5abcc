"""Which writeRegister and readRegister definition a Python value reaches,
checked against what the simulated controller received."""

import struct

import pytest

import tanduSDK_python as t


def _last_write(sim):
    return sim.payloads("register.write")[-1]


def _single(value):
    return struct.unpack("f", struct.pack("f", value))[0]


# value given -> (register type sent, value sent); None: TypeError
WRITES = [
    (True, ("bool", True)),
    (False, ("bool", False)),
    (1, ("int", 1)),
    (-(2**31), ("int", -(2**31))),
    (0.1, ("float", _single(0.1))),
    ([True, False], ("bool", [True, False])),
    ([], ("bool", [])),
    ([1, 0], ("int", [1, 0])),
    ([True, 2], ("int", [1, 2])),
    ([1.5, 2.5], ("float", [1.5, 2.5])),
    ([1, 2.5], ("float", [1.0, 2.5])),
    ((1.5, 2), ("float", [1.5, 2.0])),
    (None, None),
    ("1", None),
    ([1, "2"], None),
    ([1, None], None),
    ({1: 2}, None),
]


@pytest.mark.parametrize("value,expected", WRITES)
def test_write_resolution(sim, robot, value, expected):
    sim.clear_requests()
    ec = {}
    if expected is None:
        with pytest.raises(TypeError):
            robot.writeRegister("reg", 0, value, ec)
        assert ec == {} and sim.requests("register.write") == []
        return
    robot.writeRegister("reg", 0, value, ec)
    sent = _last_write(sim)
    kind, number = expected
    if isinstance(number, list):
        assert sent["value"] == number
        assert all(type(v) is {"bool": bool, "int": int, "float": float}[kind] for v in sent["value"])
    else:
        assert sent["value"] == number and type(sent["value"]) is {"bool": bool, "int": int, "float": float}[kind]


@pytest.mark.parametrize("value", [2**31, -(2**31) - 1, 2**64, [1, 2**40]])
def test_ints_beyond_32_bits_are_refused(sim, robot, value):
    sim.clear_requests()
    ec = {}
    with pytest.raises(OverflowError):
        robot.writeRegister("reg", 0, value, ec)
    assert ec == {} and sim.requests("register.write") == []


# box class, register value, expected content
READS = [
    (t.PyTypeVectorBool, [True, False, True], [True, False, True]),
    (t.PyTypeVectorInt, [3, -4], [3, -4]),
    (t.PyTypeVectorFloat, [1.5, -2.25], [1.5, -2.25]),
]


@pytest.mark.parametrize("box_class,stored,expected", READS)
def test_vector_reads_fill_the_box(robot, box_class, stored, expected):
    ec = {}
    robot.writeRegister("arr", 0, stored, ec)
    assert ec["ec"] == 0, ec
    for index in (0, 7):
        box = box_class([9] if box_class is not t.PyTypeVectorBool else [False])
        robot.readRegister("arr", index, box, ec)
        assert ec["ec"] == 0 and box.content() == expected


def test_scalar_reads_by_box_class(robot):
    ec = {}
    robot.writeRegister("mixed", 0, [7, 9], ec)
    box = t.PyTypeInt()
    robot.readRegister("mixed", 1, box, ec)
    assert ec["ec"] == 0 and box.content() == 9
    flag = t.PyTypeBool(True)
    robot.readRegister("no_such_register", 0, flag, ec)
    assert ec["ec"] == -17001 and flag.content() is True
    for wrong in (t.PyTypeDouble(), None, 1):
        with pytest.raises(TypeError):
            robot.readRegister("mixed", 0, wrong, ec)
    with pytest.raises(TypeError):
        robot.readRegister("mixed", -1, box, ec)
