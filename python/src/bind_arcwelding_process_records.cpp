/*
 * Exposes the parameter records for striking the arc, welding and ending the arc as Python classes
 * with readable and writable attributes. The three main sets start from processSetClass, which
 * registers the fields they have in common and returns the class, so that each set can chain its
 * own fields behind them. The smaller records are attributes of those sets and need their own
 * registration, because pybind11 raises a TypeError on reading an attribute of an unregistered
 * type. Ranges and units appear only in the docstrings: an assignment stores the number without
 * comparing it.
 */
#include <pybind11/pybind11.h>

#include "arcwelding_fields.h"
#include "arcwelding_records.h"
#include "tanduSDK/arc_welding.h"

namespace py = pybind11;
using AW = qorvex::ArcWelding;

namespace pythonBind {

namespace {

// The docstrings of the first seven fields differ between the three sets only
// in the annotation's and the current's texts.
struct ProcessDocs {
    // Both pointers refer to string literals, so the struct owns nothing and can be constexpr.
    const char* annotation;
    const char* current;
};

// The current's range is 0 to 2000 in both constants, but each has its own text, so a change to
// the limit has to be made twice.
constexpr ProcessDocs kArcOnDocs{"注释", "起弧电流。单位：电流下为 A，送丝速度下为 mm/s，范围：[0 - 2000]"};
constexpr ProcessDocs kWeldAndArcOffDocs{"文件号注释",
                                         "起弧电流。单位：电流下为 A，送丝速度下为 mm/s，范围：[0, 2000]"};

// Registers the seven leading fields for one of the main sets. Record needs members with exactly
// these names, otherwise the instantiation fails to compile. The returned class_ is a handle to
// the Python type, so a copy of it still extends the same class.
template <class Record>
py::class_<Record> processSetClass(py::module_& m, const char* name, const char* doc, const ProcessDocs& docs) {
    // The unit of current and voltage follows from the mode strings next to them, and nothing
    // converts a value when a mode changes. A current of 100 means 100 A under "current" and
    // becomes 100 mm/s once current_mode is "wire_feed". The raw literals keep the quotes around
    // the accepted mode strings readable.
    return recordClass<Record>(m, name, doc)
        .def_readwrite("name", &Record::name, "文件号名", kFieldPolicy)
        .def_readwrite("annotation", &Record::annotation, docs.annotation, kFieldPolicy)
        .def_readwrite(
            "mode", &Record::mode,
            R"(焊机工作模式。平特性："flat_characteristic"，低飞溅："low_spatter"，脉冲："pulse"，双脉冲："double_pulse"，直流点焊："dc_spot_welding"，脉冲点焊："pulsed_spot_welding"，大熔深："deep_penetration")",
            kFieldPolicy)
        .def_readwrite("current_mode", &Record::current_mode, R"(电流模式。电流："current"，送丝速度："wire_feed")",
                       kFieldPolicy)
        .def_readwrite("voltage_mode", &Record::voltage_mode, R"(电压模式。分别："separate"，一元化："unified")",
                       kFieldPolicy)
        .def_readwrite("current", &Record::current, docs.current, kFieldPolicy)
        .def_readwrite("voltage", &Record::voltage,
                       "起弧电压。单位：分别下为 V，范围：[0, 100]，一元化下为 V 或 %，范围：[-30, 30]", kFieldPolicy);
}

}  // namespace

// Registers each nested record ahead of the set that holds it: the two arc-start helpers before
// ArcOnData, the arc-break record before ArcData and the anti-stick record before ArcOffData.
void bindProcessRecords(py::module_& m) {
    using Re = AW::ReArcOnParam;
    // The times here are in milliseconds, while retry_time is a count of attempts despite its
    // name.
    recordClass<Re>(m, "ReArcOnParam", "再起弧参数")
        .def_readwrite("enable", &Re::enable, "是否再起弧", kFieldPolicy)
        .def_readwrite("retry_time", &Re::retry_time, "起弧次数。范围：[1 - 20]", kFieldPolicy)
        .def_readwrite("wire_retract_delay_time", &Re::wire_retract_delay_time,
                       "再起弧退丝等待时间。单位：ms，范围：[0 - 10000]", kFieldPolicy)
        .def_readwrite("wire_retract_time", &Re::wire_retract_time, "再起弧退丝时间。单位：ms，范围：[0 - 10000]",
                       kFieldPolicy)
        .def_readwrite("current_step", &Re::current_step, "再起弧电流增量。单位：A，范围：[0 - 50]", kFieldPolicy)
        .def_readwrite("voltage_step", &Re::voltage_step,
                       "再起弧电压增量。单位：V 或 %，一元化下为 %，范围：[0 - 10] V 或 [0 - 10] %", kFieldPolicy);

    using Scratch = AW::ScratchArconParam;
    // The lower bound of back_speed is open: 0 is outside its documented range, although it is
    // allowed for distance and step.
    recordClass<Scratch>(m, "ScratchArconParam", "刮擦起弧参数")
        .def_readwrite("enable", &Scratch::enable, "是否刮擦起弧", kFieldPolicy)
        .def_readwrite("distance", &Scratch::distance, "刮擦距离。单位：mm，范围：[0 - 500]", kFieldPolicy)
        .def_readwrite("back_speed", &Scratch::back_speed, "返回速度。单位：mm/s，范围：(0 - 7000]", kFieldPolicy)
        .def_readwrite("step", &Scratch::step, "刮擦步长。单位：mm，范围：[0 - 500]", kFieldPolicy);

    using On = AW::ArcOnData;
    // Two wire speeds with different units meet in this set: slow_wire_feed_speed is in m/min,
    // while current under "wire_feed" is in mm/s. A slow feed of 6 m/min equals 100 mm/s.
    processSetClass<On>(m, "ArcOnData", "起弧参数", kArcOnDocs)
        .def_readwrite("hold_time", &On::hold_time, "起弧保持时间。单位：ms，范围：[0 - 10000]", kFieldPolicy)
        .def_readwrite("detect_time", &On::detect_time, "起弧检测时间。单位：ms，范围：[0 - 10000]", kFieldPolicy)
        .def_readwrite("confirm_time", &On::confirm_time, "起弧确认时间。单位：ms，范围：[0 - 10000]", kFieldPolicy)
        .def_readwrite("preflow_time", &On::preflow_time, "提前送气时间。单位：ms，范围：[1 - 10000]", kFieldPolicy)
        .def_readwrite("prearc_time", &On::prearc_time, "提前起弧时间。单位：ms，范围：[0, +∞]", kFieldPolicy)
        .def_readwrite("slow_wire_feed_speed", &On::slow_wire_feed_speed, "慢送丝速度。单位：m/min，范围：[1 - 21]",
                       kFieldPolicy)
        .def_readwrite("pre_wirefeed_time", &On::pre_wirefeed_time, "提前送丝时间。单位：ms，范围：[0, 10000]",
                       kFieldPolicy)
        .def_readwrite("ramp_time", &On::ramp_time, "渐变时间。单位：ms，范围：[1 - 10000]", kFieldPolicy)
        .def_readwrite("re_arcon", &On::re_arcon, "再起弧参数", kFieldPolicy)
        .def_readwrite("scratch_arcon", &On::scratch_arcon, "刮擦起弧参数", kFieldPolicy);

    using Break = AW::ArcBreakParam;
    // The option is a plain string, so a misspelled value is stored without complaint at
    // assignment.
    recordClass<Break>(m, "ArcBreakParam", "断弧参数")
        .def_readwrite("detect_time", &Break::detect_time, "断弧检测时间。单位：ms，范围：[0 - 10000]", kFieldPolicy)
        .def_readwrite(
            "arc_break_option", &Break::arc_break_option,
            R"(断弧选项。继续运行："continue_running"，停机并告警："stop_and_alarm"，自动再起弧："auto_arc_reignition")",
            kFieldPolicy)
        .def_readwrite("restart_back_distance", &Break::restart_back_distance,
                       "再启动回退距离。单位：mm，范围：[0 - 100]", kFieldPolicy);

    using Weld = AW::ArcData;
    // ramp_time also exists in ArcOnData with the same range, but the two are separate values, and
    // setting one leaves the other alone.
    processSetClass<Weld>(m, "ArcData", "焊接参数", kWeldAndArcOffDocs)
        .def_readwrite("weld_speed", &Weld::weld_speed, "焊接速度。单位：mm/s，范围：(0, 10000]", kFieldPolicy)
        .def_readwrite("ramp_time", &Weld::ramp_time, "渐变时间。单位：ms，范围：[1 - 10000]", kFieldPolicy)
        .def_readwrite("arc_break_param", &Weld::arc_break_param, "断弧和再起弧参数", kFieldPolicy);

    using Stick = AW::AntiWireStickParam;
    // The unit of voltage depends on the voltage mode, which is not a field of this record: up to
    // 50 % when unified, up to 20 V when separate.
    recordClass<Stick>(m, "AntiWireStickParam", "防粘丝参数")
        .def_readwrite("enable", &Stick::enable, "防粘丝开关", kFieldPolicy)
        .def_readwrite("current", &Stick::current, "防粘丝电流。单位：A，范围：[0 - 100]", kFieldPolicy)
        .def_readwrite("voltage", &Stick::voltage,
                       "防粘丝电压。一元化：单位：%，范围：[0 - 50]；分别：单位：V，范围：[0 - 20]", kFieldPolicy)
        .def_readwrite("time", &Stick::time, "防粘丝时间。单位：ms，范围：[0 - 10000]", kFieldPolicy);

    using Off = AW::ArcOffData;
    // hold_time and detect_time share their names with fields of ArcOnData but describe the end of
    // the weld here. The anti-stick values sit one level down, under anti_wire_stick_param, with
    // their own current and voltage beside those of the set.
    processSetClass<Off>(m, "ArcOffData", "收弧参数", kWeldAndArcOffDocs)
        .def_readwrite("hold_time", &Off::hold_time, "收弧保持时间。单位：ms，范围：[0 - 10000]", kFieldPolicy)
        .def_readwrite("delay_gasoff_time", &Off::delay_gasoff_time, "滞后关气时间。单位：ms，范围：[0 - 10000]",
                       kFieldPolicy)
        .def_readwrite("detect_time", &Off::detect_time, "收弧检测时间。单位：ms，范围：[0 - 10000]", kFieldPolicy)
        .def_readwrite("retract_time", &Off::retract_time, "收弧退丝时间。单位：ms，范围：[0 - 10000]", kFieldPolicy)
        .def_readwrite("wire_stick_detection_time", &Off::wire_stick_detection_time,
                       "粘丝检测时间。单位：ms，范围：[0 - 10000]", kFieldPolicy)
        .def_readwrite("anti_wire_stick_param", &Off::anti_wire_stick_param, "防粘丝参数", kFieldPolicy);
}

}  // namespace pythonBind
