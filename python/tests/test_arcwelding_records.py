import copy
import gc
import pickle
import weakref

import pytest

import tanduSDK_python as t
import _tandu_test_support as support

aw = t.arcwelding


class Index:
    """Not an int, but usable as one."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


# What a field holds, and how to exercise it: `sample(n)` is a value unlike the
# default and unlike every other field's sample, `accepted` pairs a value that
# converts with what reading it back gives, `refused` lists values that raise
# TypeError.
class Int:
    def sample(self, n):
        return 1000 + n

    accepted = [(Index(7), 7), (True, 1), (-(2**31), -(2**31)), (2**31 - 1, 2**31 - 1)]
    refused = [1.5, "1", None, 2**31, -(2**31) - 1, []]
    type = int


class Float:
    def sample(self, n):
        return 1000.25 + n

    accepted = [(3, 3.0), (Index(4), 4.0), (-0.5, -0.5)]
    refused = ["1.0", None, [], 1j]
    type = float


class Bool:
    def __init__(self, default):
        self.default = default

    def sample(self, n):
        return not self.default

    accepted = [(None, False), (2, True), (0.0, False), (True, True)]
    refused = ["yes", [], object()]
    type = bool


class Str:
    def sample(self, n):
        return f"text-{n}-é"

    accepted = [(b"raw", "raw"), (bytearray(b"ba"), "ba"), ("焊接", "焊接"), ("", "")]
    refused = [1, None, 1.5, ["a"]]
    type = str


class Fixed:
    def __init__(self, size):
        self.size = size

    def sample(self, n):
        return [n + i / 4 for i in range(self.size)]

    @property
    def accepted(self):
        return [(tuple(range(self.size)), [float(i) for i in range(self.size)])]

    @property
    def refused(self):
        return [[0.0] * (self.size - 1), [0.0] * (self.size + 1), "a" * self.size, None,
                ["x"] * self.size]

    type = list


class Floats:
    def sample(self, n):
        return [n + 0.5, n + 1.5]

    accepted = [([], []), ((1, 2, 3, 4, 5), [1.0, 2.0, 3.0, 4.0, 5.0])]
    refused = ["abc", b"ab", None, [1.0, "x"], 1.0]
    type = list


class Pairs:
    def sample(self, n):
        return [[n, n + 0.5], [n + 1, n + 1.5]]

    accepted = [([[1, 2], [3, 4]], [[1.0, 2.0], [3.0, 4.0]]), ((), [])]
    refused = [[[1, 2, 3]], [[1]], "ab", None, [1.0, 2.0]]
    type = list


class Record:
    """A field holding a record of the submodule by value."""

    def __init__(self, name):
        self.name = name

    @property
    def cls(self):
        return getattr(aw, self.name)

    def sample(self, n):
        record = self.cls()
        fill(record, n)
        return record

    accepted = []

    @property
    def refused(self):
        other = aw.IOSetting if self.name != "IOSetting" else aw.IOData
        return [None, other(), 1]

    @property
    def type(self):
        return self.cls


class Enum:
    def sample(self, n):
        return aw.LaserSensorType.INTELLIGENT

    accepted = [(aw.LaserSensorType.SMART_IMAGE, aw.LaserSensorType.SMART_IMAGE)]
    refused = [None, 1, "CRNT", aw.WeldMode.Simu]
    type = aw.LaserSensorType


INT, FLOAT, STR = Int(), Float(), Str()
FALSE, TRUE = Bool(False), Bool(True)

PROCESS = [("name", "default", STR), ("annotation", "", STR), ("mode", "flat_characteristic", STR),
           ("current_mode", "current", STR), ("voltage_mode", "unified", STR), ("current", 0.0, FLOAT),
           ("voltage", 0.0, FLOAT)]
GAINS = [("pid", 5.0, FLOAT), ("curr_bias_offset", 5.0, FLOAT), ("min_compensation", 0.01, FLOAT),
         ("max_compensation", 0.7, FLOAT)]
IO_BINDINGS = ["arc_on", "wire_feed", "wire_feed_back", "gas_test", "positioning_enable", "arc_on_success",
               "positioning_feedback", "current_set", "voltage_set", "current_get", "voltage_get", "robot_ready",
               "error"]

# Every record class in registration order: (class docstring, [(field, default, kind)]) with the fields in
# registration order. A record-valued field's default is that class's own defaults.
RECORDS = {
    "ReArcOnParam": ("再起弧参数", [
        ("enable", False, FALSE), ("retry_time", 3, INT), ("wire_retract_delay_time", 50, INT),
        ("wire_retract_time", 200, INT), ("current_step", 0.0, FLOAT), ("voltage_step", 0.0, FLOAT)]),
    "ScratchArconParam": ("刮擦起弧参数", [
        ("enable", False, FALSE), ("distance", 20, INT), ("back_speed", 50, INT), ("step", 5, INT)]),
    "ArcOnData": ("起弧参数", PROCESS + [
        ("hold_time", 200, INT), ("detect_time", 2000, INT), ("confirm_time", 200, INT),
        ("preflow_time", 200, INT), ("prearc_time", 0, INT), ("slow_wire_feed_speed", 1.0, FLOAT),
        ("pre_wirefeed_time", 200, INT), ("ramp_time", 200, INT), ("re_arcon", None, Record("ReArcOnParam")),
        ("scratch_arcon", None, Record("ScratchArconParam"))]),
    "ArcBreakParam": ("断弧参数", [
        ("detect_time", 200, INT), ("arc_break_option", "stop_and_alarm", STR), ("restart_back_distance", 10, INT)]),
    "ArcData": ("焊接参数", PROCESS + [
        ("weld_speed", 10.0, FLOAT), ("ramp_time", 200, INT), ("arc_break_param", None, Record("ArcBreakParam"))]),
    "AntiWireStickParam": ("防粘丝参数", [
        ("enable", False, FALSE), ("current", 30.0, FLOAT), ("voltage", 10.0, FLOAT), ("time", 500, INT)]),
    "ArcOffData": ("收弧参数", PROCESS + [
        ("hold_time", 500, INT), ("delay_gasoff_time", 200, INT), ("detect_time", 5000, INT),
        ("retract_time", 100, INT), ("wire_stick_detection_time", 500, INT),
        ("anti_wire_stick_param", None, Record("AntiWireStickParam"))]),
    "Amplitude": ("摆动幅度", [("left", 0.1, FLOAT), ("right", 0.1, FLOAT)]),
    "ElevationAngle": ("仰角", [("left", 0.0, FLOAT), ("right", 0.0, FLOAT)]),
    # dwell_time has rules of its own: test_dwell_time.
    "WeaveData": ("摆弧参数", [
        ("name", "default", STR), ("annotation", "", STR), ("weaving_reference", "cycle", STR),
        ("pattern", "triangular", STR), ("weave_length_frequency", 0.1, FLOAT),
        ("amplitude", None, Record("Amplitude")), ("dwell_type", "robot_stay", STR), ("radius", 0.1, FLOAT),
        ("phase_invert", False, FALSE), ("elevation_type", "v_pattern", STR),
        ("elevation_angle", None, Record("ElevationAngle")), ("inclination_angle", 0.0, FLOAT),
        ("acc", 0.5, FLOAT), ("jerk", 5.0, FLOAT)]),
    "WeaveAdaptiveData": ("摆弧自适应参数", [
        ("isAdaptive", False, FALSE), ("groove_width_standard", 4.0, FLOAT), ("groove_width_ratio", 4.0, FLOAT),
        ("max_groove_width", 6.0, FLOAT), ("max_electric", 300.0, FLOAT), ("max_speed", 8.0, FLOAT)]),
    "SegData": ("间断焊参数", [
        ("name", "default", STR), ("annotation", "", STR), ("seg_type", "normal", STR),
        ("non_welded_speed", "v5", STR), ("welded_distance", 0.1, FLOAT), ("non_welded_distance", 0.1, FLOAT)]),
    "LaserTrackData": ("激光跟踪参数", [
        ("name", "default", STR), ("job_number", 0, INT), ("y_comp", False, FALSE), ("z_comp", False, FALSE),
        ("max_invalid_length", 10.0, FLOAT)]),
    "LaserSearchData": ("激光寻位参数", [
        ("name", "default", STR), ("job_number", 0, INT), ("search_type", "point", STR),
        ("search_mode", "continuous", STR), ("step_length", 2.0, FLOAT), ("joint_type", "corner_joint", STR)]),
    "IOData": ("IO端口", [("name", "", STR), ("type", 0, INT), ("bias", 0, INT), ("enable", False, FALSE)]),
    "IOSetting": ("IO设置", [(name, None, Record("IOData")) for name in IO_BINDINGS]),
    "CharacteristicCurveData": ("特性曲线参数", [
        ("name", "default", STR), ("intercept", 0.0, FLOAT), ("points", [], Pairs()), ("slope", 0.0, FLOAT)]),
    "ArcWeldRunningParam": ("运行参数", [
        ("test_run_speed", 200.0, FLOAT), ("wire_feed_speed", 1.0, FLOAT), ("gas_detect_time", 15, INT)]),
    # running_error is read-only: test_running_error.
    "WelderStatus": ("焊接状态", [
        ("current", 0.0, FLOAT), ("voltage", 0.0, FLOAT), ("state", "disabled", STR), ("speed", 0, INT),
        ("welding_name", "", STR), ("arc_welding", -1, INT), ("welding_distance", 0.0, FLOAT),
        ("welding_path_num", 0, INT)]),
    "WelderSetting": ("焊机设置", [
        ("protocol", "ethercat", STR), ("mfr", "", STR), ("model", "", STR), ("current_type", 0, INT),
        ("current_file", "", STR), ("voltage_file", "", STR), ("wire_diameter", 0.0, FLOAT),
        ("shielding_gas", "", STR), ("program_number", 0, INT)]),
    "HandeyeData": ("手眼标定结果", [
        ("name", "", STR), ("mode", False, FALSE), ("xyz_abc", [0.0] * 6, Fixed(6)),
        ("rotMatrix", [0.0] * 9, Fixed(9)), ("transVector", [0.0] * 3, Fixed(3))]),
    "CalibrationResult": ("自动标定点位结果", [
        ("id", 0, INT), ("p_robot", [0.0] * 6, Floats()), ("p_laser", [0.0] * 3, Floats())]),
    "LaserSensorCfg": ("激光传感器配置信息设置", [
        ("name", "sensor0", STR), ("ip", "192.168.1.100", STR), ("port", 502, INT),
        ("type", aw.LaserSensorType.CRNT, Enum()), ("overtime", 1000, INT), ("communication_cycle", 70, INT)]),
    "LrTrackParam": ("电弧跟踪左右跟踪参数", GAINS),
    "UdTrackParam": ("电弧跟踪上下跟踪参数", GAINS + [
        ("base_current", 0.0, FLOAT), ("sampling_start_period", 5, INT), ("sampling_duration_period", 1, INT)]),
    "ArcTrackParam": ("电弧跟踪参数设置", [
        ("name", "", STR), ("annotation", "", STR), ("delay_time", 0, INT), ("cycle", 6, INT),
        ("lr_enable", False, FALSE), ("ud_enable", False, FALSE), ("ud_param", None, Record("UdTrackParam")),
        ("lr_param", None, Record("LrTrackParam"))]),
    "ArcSetOpt": ("焊接参数调整选项", [("arc_data", "", STR), ("ref_start", True, TRUE), ("distance", 0.0, FLOAT)]),
    "AnticollisionState": ("防撞器状态", [
        ("signal", "", STR), ("enable", False, FALSE), ("block", False, FALSE), ("countdown", 60, INT)]),
}

# Where the library's wire name of a field is not the member's name.
WIRE_NAMES = {
    ("WelderStatus", "speed"): "welding_speed",
    ("LaserSensorCfg", "name"): "device_name",
    ("LaserSensorCfg", "type"): "sensor_type",
    ("HandeyeData", "rotMatrix"): "rot_matrix",
    ("HandeyeData", "transVector"): "trans_vector",
}

FIELD_CASES = [(cls, field, default, kind) for cls, (_, fields) in RECORDS.items()
               for field, default, kind in fields]
FIELD_IDS = [f"{cls}.{field}" for cls, field, _, _ in FIELD_CASES]


def fill(record, n=0):
    """Gives every field of `record` its own non-default value."""
    for i, (field, _, kind) in enumerate(RECORDS[type(record).__name__][1]):
        setattr(record, field, kind.sample(n * 100 + i))
    if isinstance(record, aw.WeaveData):
        record.dwell_time = [n + 1, n + 2, n + 3]
    return record


def plain(value):
    """`value` as plain Python data: a record as a dict of its fields."""
    name = type(value).__name__
    if name in RECORDS:
        values = {field: plain(getattr(value, field)) for field, _, _ in RECORDS[name][1]}
        if name == "WeaveData":
            values["dwell_time"] = value.dwell_time
        return values
    if isinstance(value, aw.LaserSensorType):
        return int(value)
    return value


def defaults(name):
    values = {field: defaults(kind.name) if isinstance(kind, Record) else plain(default)
              for field, default, kind in RECORDS[name][1]}
    if name == "WeaveData":
        values["dwell_time"] = [0, 0, 0]
    return values


def wire_form(name, values):
    """`values` (from plain()) keyed as the library names the fields on the wire."""
    out = {}
    for field, _, kind in RECORDS[name][1]:
        value = values[field]
        out[WIRE_NAMES.get((name, field), field)] = wire_form(kind.name, value) if isinstance(kind, Record) else value
    if name == "WeaveData":
        out["dwell_time"] = values["dwell_time"]
    return out


def test_the_submodule_registers_the_records_in_order_with_their_docstrings():
    registered = [name for name, value in vars(aw).items() if isinstance(value, type)]
    records = [name for name in registered if name in RECORDS]
    assert records == list(RECORDS)
    assert registered.index("WeldMode") < registered.index("ReArcOnParam")
    assert registered.index("CalibrationResult") < registered.index("LaserSensorType") < \
        registered.index("LaserSensorCfg")
    for name, (doc, fields) in RECORDS.items():
        cls = getattr(aw, name)
        assert cls.__doc__ == doc and cls.__module__ == "tanduSDK_python.arcwelding"
        expected = [field for field, _, _ in fields]
        for special, after in (("dwell_time", "dwell_type"), ("running_error", "speed")):
            if special in vars(cls):
                expected.insert(expected.index(after) + 1, special)
        assert [key for key, value in vars(cls).items() if isinstance(value, property)] == expected


@pytest.mark.parametrize("name", RECORDS)
def test_construction_gives_the_defaults_and_takes_no_arguments(name):
    cls = getattr(aw, name)
    assert plain(cls()) == defaults(name)
    first_field = RECORDS[name][1][0][0]
    for args, kwargs in [((1,), {}), ((), {first_field: RECORDS[name][1][0][1]}), ((cls(),), {})]:
        with pytest.raises(TypeError):
            cls(*args, **kwargs)


@pytest.mark.parametrize("name, field, default, kind", FIELD_CASES, ids=FIELD_IDS)
def test_field_set_and_get(name, field, default, kind):
    record = getattr(aw, name)()
    value = kind.sample(7)
    setattr(record, field, value)
    read = getattr(record, field)
    assert isinstance(read, kind.type)
    assert plain(read) == plain(value)
    # Only this field changed.
    expected = defaults(name)
    expected[field] = plain(value)
    assert plain(record) == expected
    for given, stored in kind.accepted:
        setattr(record, field, given)
        assert getattr(record, field) == stored and type(getattr(record, field)) is type(stored)


@pytest.mark.parametrize("name, field, default, kind", FIELD_CASES, ids=FIELD_IDS)
def test_wrong_types_raise_type_error_and_keep_the_value(name, field, default, kind):
    record = getattr(aw, name)()
    setattr(record, field, kind.sample(3))
    before = plain(record)
    for bad in kind.refused:
        with pytest.raises(TypeError):
            setattr(record, field, bad)
        assert plain(record) == before


@pytest.mark.parametrize("name", RECORDS)
def test_round_trip_through_the_library_record(name):
    record = fill(getattr(aw, name)(), 4)
    values = plain(record)
    assert values != defaults(name)

    back = support.round_trip(record)
    assert type(back) is type(record) and back is not record
    assert plain(back) == values

    # The library's own walk over the record's members sees each value under
    # the member that the Python field names (ArcSetOpt travels inside the
    # welding moves and has no walk of its own).
    if name != "ArcSetOpt":
        seen = support.record_fields(record)
        if name == "WelderStatus":
            assert seen.pop("error_code") == 0
        assert seen == wire_form(name, values)


RECORD_FIELDS = [(cls, field, kind.name) for cls, field, _, kind in FIELD_CASES if isinstance(kind, Record)]


@pytest.mark.parametrize("name, field, field_class", RECORD_FIELDS,
                         ids=[f"{c}.{f}" for c, f, _ in RECORD_FIELDS])
def test_record_fields_read_as_views_and_are_written_as_copies(name, field, field_class):
    owner = getattr(aw, name)()
    view = getattr(owner, field)
    assert getattr(owner, field) is view
    inner, _, kind = next(f for f in RECORDS[field_class][1] if not isinstance(f[2], Bool))

    # A change through the view reaches the owner, and nothing else in it.
    setattr(view, inner, kind.sample(1))
    expected = defaults(name)
    expected[field][inner] = plain(kind.sample(1))
    assert plain(owner) == expected

    # Assignment copies into the owner: the view shows the copy, the source
    # stays independent.
    source = fill(getattr(aw, field_class)(), 2)
    setattr(owner, field, source)
    assert plain(view) == plain(source)
    setattr(source, inner, kind.sample(9))
    assert plain(getattr(owner, field)) != plain(source)
    setattr(owner, field, getattr(aw, field_class)())
    assert plain(view) == defaults(field_class)

    # The view keeps its owner alive.
    setattr(view, inner, kind.sample(5))
    owner_ref = weakref.ref(owner)
    del owner
    gc.collect()
    assert owner_ref() is not None
    assert plain(getattr(view, inner)) == plain(kind.sample(5))
    del view
    gc.collect()
    assert owner_ref() is None


def test_io_setting_first_binding_is_a_view_of_the_binding_not_of_the_setting():
    setting = aw.IOSetting()
    arc_on = setting.arc_on
    assert type(arc_on) is aw.IOData and arc_on is not setting
    arc_on.enable = True
    assert setting.arc_on.enable and not setting.wire_feed.enable


def test_enum_field_reads_as_a_view():
    cfg = aw.LaserSensorCfg()
    kind = cfg.type
    assert kind == aw.LaserSensorType.CRNT
    cfg.type = aw.LaserSensorType.INTELLIGENT
    assert kind == aw.LaserSensorType.INTELLIGENT and kind.value == 2


LIST_FIELDS = [(cls, field) for cls, field, _, kind in FIELD_CASES if isinstance(kind, (Fixed, Floats, Pairs))]


@pytest.mark.parametrize("name, field", LIST_FIELDS, ids=[f"{c}.{f}" for c, f in LIST_FIELDS])
def test_list_fields_read_as_copies(name, field):
    record = getattr(aw, name)()
    kind = dict((f, k) for f, _, k in RECORDS[name][1])[field]
    setattr(record, field, kind.sample(1))
    read = getattr(record, field)
    read.append(read[0])
    if isinstance(read[0], list):
        read[0][0] = 99.0
    else:
        read[0] = 99.0
    assert getattr(record, field) == plain(kind.sample(1))


DWELL_WRITES = [
    ([100, 0, 200], [100, 0, 200]),
    ([50], [50, 0, 0]),
    ([], [0, 0, 0]),
    ([1, 2, 3, 4], [1, 2, 3]),
    ([Index(5), True, -(2**31)], [5, 1, -(2**31)]),
    (type("Sub", (list,), {})([4, 5, 6]), [4, 5, 6]),
]


@pytest.mark.parametrize("written, read", DWELL_WRITES)
def test_dwell_time_takes_a_list_of_any_length(written, read):
    weave = aw.WeaveData()
    weave.dwell_time = [9, 9, 9]
    weave.dwell_time = written
    assert weave.dwell_time == read and all(type(x) is int for x in weave.dwell_time)


@pytest.mark.parametrize("bad", [(1, 2, 3), None, 5, "123", [7, "x", 9], [7, 8, 1.5], [7, 2**31, 9], [None]])
def test_dwell_time_refuses_other_values_without_a_partial_update(bad):
    weave = aw.WeaveData()
    weave.dwell_time = [1, 2, 3]
    with pytest.raises(TypeError):
        weave.dwell_time = bad
    assert weave.dwell_time == [1, 2, 3]


def test_dwell_time_reads_as_a_copy():
    assert aw.WeaveData.dwell_time.__doc__ == "等待时间（左、中、右）。单位：ms。暂不支持中间停留时间设置"
    weave = aw.WeaveData()
    weave.dwell_time[0] = 5
    assert weave.dwell_time == [0, 0, 0]
    assert weave.dwell_time is not weave.dwell_time


def test_running_error():
    assert aw.WelderStatus.running_error.__doc__ == "运行错误码"
    status = aw.WelderStatus()
    first, second = status.running_error, status.running_error
    assert first == {"ec": 0, "message": second["message"]} and list(first) == ["ec", "message"]
    assert isinstance(first["message"], str) and first is not second
    first["ec"] = 5
    assert status.running_error["ec"] == 0
    with pytest.raises(AttributeError):
        status.running_error = {"ec": 1, "message": ""}

    # A status from the library carries its code in the library's category,
    # whose text follows the message language.
    failed = support.welder_status_with_error(-1)
    assert failed.running_error["ec"] == -1
    assert failed.running_error["message"] in ("发生错误", "General failure", "에러 발생")
    assert support.round_trip(failed).running_error == failed.running_error


def test_text_that_is_not_utf8_is_kept_but_raises_on_reading():
    status = aw.WelderStatus()
    status.state = b"\xff\xfe"
    with pytest.raises(UnicodeDecodeError):
        status.state
    with pytest.raises(UnicodeDecodeError):
        support.round_trip(status).state
    status.state = "ok"
    assert status.state == "ok"


@pytest.mark.parametrize("name", RECORDS)
def test_no_other_attributes_and_no_copying(name):
    record = getattr(aw, name)()
    with pytest.raises(AttributeError):
        record.not_a_field = 1
    for duplicate in (copy.copy, copy.deepcopy, pickle.dumps):
        with pytest.raises(TypeError):
            duplicate(record)
    assert record == record and record != getattr(aw, name)()


# name: (docstring, [(member, number, docstring)])
ENUMS = {
    "WeldMode": ("焊接模式", [("TestRun", 0, "空运行"), ("Simu", 1, "仿真"), ("Real", 2, "实焊")]),
    "LaserSensorType": ("激光传感器品牌选择", [
        ("CRNT", 0, "创想激光器"), ("SMART_IMAGE", 1, "明图激光器"), ("INTELLIGENT", 2, "英莱传感器")]),
}


@pytest.mark.parametrize("name", ENUMS)
def test_enum_members(name):
    doc, members = ENUMS[name]
    cls = getattr(aw, name)
    assert list(cls.__members__) == [m for m, _, _ in members]
    assert cls.__doc__ == doc + "\n\nMembers:" + "".join(f"\n\n  {m} : {d}" for m, _, d in members)
    for member, number, _ in members:
        value = getattr(cls, member)
        assert getattr(aw, member) is value  # exported into the submodule
        assert (value.value, int(value), value.__index__(), value.name) == (number, number, number, member)
        assert cls(number) == value and hash(value) == hash(number)
        assert repr(value) == f"<{name}.{member}: {number}>" and str(value) == f"{name}.{member}"
        assert pickle.loads(pickle.dumps(value)) == value


@pytest.mark.parametrize("name", ENUMS)
def test_enum_compares_as_its_number(name):
    cls = getattr(aw, name)
    one = cls(1)
    assert one == 1 and 1 == one and not (one != 1)
    assert one != 2 and not (one == 2)
    assert not (one == None) and one != None  # noqa: E711
    assert one == cls(1) and one != cls(0)
    with pytest.raises(TypeError):
        one < cls(2)


@pytest.mark.parametrize("name", ENUMS)
def test_enum_constructor_range(name):
    cls = getattr(aw, name)
    unnamed = cls(7)
    assert (unnamed.value, unnamed.name) == (7, "???")
    assert cls(2**31 - 1).value == 2**31 - 1
    assert cls(value=Index(1)) == 1
    # The library's enum type holds 31 bits; a larger number would read back
    # as a negative one.
    for bad in (-1, 1.0, "1", None, 2**31, 2**32):
        with pytest.raises(TypeError):
            cls(bad)
