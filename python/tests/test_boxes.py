import os

import pytest

import tanduSDK_python as t


def test_py_string_round_trips_text_and_bytes():
    assert t.PyString().content() == "" and t.PyString().get() == ""
    for text in ["abc", "机器人", "a\0b"]:
        box = t.PyString(text)
        assert box.content() == text and box.get() == text
    assert t.PyString("机".encode()).content() == "机"
    assert t.PyString(bytearray(b"xy")).get() == "xy"


def test_py_string_keeps_invalid_utf8_and_refuses_to_decode_it():
    box = t.PyString(b"\xff")
    with pytest.raises(UnicodeDecodeError):
        box.content()
    with pytest.raises(UnicodeDecodeError):
        box.get()


@pytest.mark.parametrize("args", [(1,), (None,), ("a", "b"), ("\ud800",)])
def test_py_string_refuses(args):
    with pytest.raises(TypeError):
        t.PyString(*args)


def test_py_string_has_no_setter():
    with pytest.raises(AttributeError):
        t.PyString("a").content = "b"


def test_error_code_box_is_empty_success():
    for box in (t.PyErrorCode(), t.createErrorCode()):
        assert box.value() == 0
        assert box.message() == os.strerror(0)
    assert t.createErrorCode() is not t.createErrorCode()


# (class, argument, expected content) for accepted values.
ACCEPTED = [
    (t.PyTypeBool, None, False),
    (t.PyTypeBool, 2, True),
    (t.PyTypeBool, 0.0, False),
    (t.PyTypeBool, True, True),
    (t.PyTypeInt, -(2**31), -(2**31)),
    (t.PyTypeInt, 2**31 - 1, 2**31 - 1),
    (t.PyTypeUInt8, 0, 0),
    (t.PyTypeUInt8, 255, 255),
    (t.PyTypeUInt64, 2**64 - 1, 2**64 - 1),
    (t.PyTypeFloat, 0.5, 0.5),
    (t.PyTypeDouble, 3, 3.0),
    (t.PyTypeDouble, 0.1, 0.1),
    (t.PyTypeVectorBool, [True, False] * 37 + [True], [True, False] * 37 + [True]),
    (t.PyTypeVectorInt, (1, -2, 2**31 - 1), [1, -2, 2**31 - 1]),
    (t.PyTypeVectorFloat, [0.25, 2], [0.25, 2.0]),
    (t.PyTypeVectorDouble, (1, 2, 3), [1.0, 2.0, 3.0]),
    (t.PyTypeVectorDouble, [], []),
    (t.PyTypeVectorArrayDouble2, [[1, 2], (3.5, 4)], [[1.0, 2.0], [3.5, 4.0]]),
]


@pytest.mark.parametrize("cls, value, expected", ACCEPTED)
def test_box_accepts(cls, value, expected):
    box = cls(value)
    assert box.content() == expected and box.get() == expected
    assert type(box.content()) is type(expected)


REJECTED = [
    (t.PyTypeBool, "true"),
    (t.PyTypeBool, [1]),
    (t.PyTypeInt, 1.0),
    (t.PyTypeInt, 2**31),
    (t.PyTypeInt, "1"),
    (t.PyTypeUInt8, -1),
    (t.PyTypeUInt8, 256),
    (t.PyTypeUInt64, -1),
    (t.PyTypeUInt64, 2**64),
    (t.PyTypeUInt64, 1.0),
    (t.PyTypeFloat, "0.5"),
    (t.PyTypeDouble, None),
    (t.PyTypeVectorDouble, "abc"),
    (t.PyTypeVectorDouble, b"ab"),
    (t.PyTypeVectorDouble, 1.0),
    (t.PyTypeVectorInt, [1, 2.5]),
    (t.PyTypeVectorArrayDouble2, [[1.0]]),
    (t.PyTypeVectorArrayDouble2, [[1.0, 2.0, 3.0]]),
]


@pytest.mark.parametrize("cls, value", REJECTED)
def test_box_rejects(cls, value):
    with pytest.raises(TypeError):
        cls(value)


DEFAULTS = [
    (t.PyTypeBool, False),
    (t.PyTypeInt, 0),
    (t.PyTypeUInt8, 0),
    (t.PyTypeUInt64, 0),
    (t.PyTypeFloat, 0.0),
    (t.PyTypeDouble, 0.0),
    (t.PyTypeVectorBool, []),
    (t.PyTypeVectorInt, []),
    (t.PyTypeVectorFloat, []),
    (t.PyTypeVectorDouble, []),
    (t.PyTypeVectorArrayDouble2, []),
]


@pytest.mark.parametrize("cls, expected", DEFAULTS)
def test_box_defaults_and_single_argument(cls, expected):
    assert cls().content() == expected and cls().get() == expected
    assert "vector<std::array<double, 2>>" in cls.__doc__
    with pytest.raises(TypeError):
        cls(expected, expected)


def test_float_box_holds_single_precision():
    assert t.PyTypeFloat(0.1).content() != 0.1
    assert t.PyTypeFloat(0.1).content() == pytest.approx(0.1, rel=1e-7)


def test_returned_lists_are_copies():
    box = t.PyTypeVectorDouble([1.0])
    box.content().append(2.0)
    box.get().append(3.0)
    assert box.content() == [1.0]


def test_boxes_have_no_setters_or_comparison():
    box = t.PyTypeInt(1)
    with pytest.raises(AttributeError):
        box.content = 2
    assert box != t.PyTypeInt(1)
