/*
 * Registers the weave, segment welding, laser tracking and laser search records as Python classes.
 * Most fields are bound straight to their C++ members, so an assignment stores the converted value
 * and the ranges in the doc strings are not checked here. dwell_time is the exception: it goes
 * through readDwellTime and writeDwellTime, which translate between a Python list and the three
 * stored integers.
 */
#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <string>

#include "arcwelding_fields.h"
#include "arcwelding_records.h"
#include "tanduSDK/arc_welding.h"

namespace py = pybind11;
using AW = qorvex::ArcWelding;

namespace pythonBind {

namespace {

constexpr const char* kDwellTimeDoc = "等待时间（左、中、右）。单位：ms。暂不支持中间停留时间设置";

// Builds a new list on each read. Changing an element of that list, as in weave.dwell_time[0] =
// 100, leaves the record alone; the caller has to assign a whole list back.
py::list readDwellTime(const AW::WeaveData& weave) {
    py::list times;
    for (int time : weave.dwell_time) times.append(time);
    return times;
}

// Takes a list of any length: a missing position becomes 0 and elements after
// the third are ignored. Every element is converted before any is stored, so
// a bad element leaves all three dwell times as they were.
void writeDwellTime(AW::WeaveData& weave, const py::list& times) {
    // The zeros set here are what a short list leaves in place: [100] stores 100, 0, 0, and an
    // empty list stores three zeros.
    std::array<int, 3> converted{};
    // Stops at whichever ends first, the three positions or the list. For [1, 2, 3, 4] it runs
    // three times and never looks at the 4.
    for (std::size_t i = 0; i < converted.size() && i < times.size(); ++i) {
        // A new caster for each element, so no value is carried over from the one before.
        py::detail::make_caster<int> element;
        // true allows implicit conversion, so an object that can act as an integer is accepted. A
        // float is still refused, and so is a number outside int's range such as 3000000000; load
        // then returns false instead of throwing.
        if (!element.load(times[i], true)) {
            // The conversion runs inside the setter, after pybind11 has accepted the list, so the
            // error is raised by hand. It gives the element's index, counted from 0, and its repr.
            throw py::type_error("dwell_time: element " + std::to_string(i) + " (" + std::string(py::repr(times[i])) +
                                 ") is not a 32-bit int");
        }
        // The caster holds a usable value only after load has succeeded, so this has to follow the
        // check above.
        converted[i] = py::detail::cast_op<int>(element);
    }
    // The only write to the record, reached once the loop has finished without an error.
    weave.dwell_time = converted;
}

}  // namespace

void bindWeaveLaserRecords(py::module_& m) {
    using Amp = AW::Amplitude;
    // Amplitude and ElevationAngle come before WeaveData so that the signatures of its amplitude
    // and elevation_angle fields can show Python class names.
    recordClass<Amp>(m, "Amplitude", "摆动幅度")
        .def_readwrite("left", &Amp::left, "左幅度。单位：mm，范围：[0.1, 50]", kFieldPolicy)
        .def_readwrite("right", &Amp::right, "右幅度。单位：mm，范围：[0.1, 50]", kFieldPolicy);

    using Elev = AW::ElevationAngle;
    recordClass<Elev>(m, "ElevationAngle", "仰角")
        .def_readwrite("left", &Elev::left, "左仰角。单位：°，范围：[-90, 90]", kFieldPolicy)
        .def_readwrite("right", &Elev::right, "右仰角。单位：°，范围：[-90, 90]", kFieldPolicy);

    using Weave = AW::WeaveData;
    // Several fields depend on one another, and the caller has to keep them in step.
    // weave_length_frequency is a length in mm or a frequency in Hz, depending on
    // weaving_reference. By the amplitude text, frequency times amplitude must stay below 50, so 2
    // Hz with 20 mm (40) fits while 5 Hz with 10 mm (50) does not.
    recordClass<Weave>(m, "WeaveData", "摆弧参数")
        .def_readwrite("name", &Weave::name, "文件号名", kFieldPolicy)
        .def_readwrite("annotation", &Weave::annotation, "文件号注释", kFieldPolicy)
        .def_readwrite("weaving_reference", &Weave::weaving_reference,
                       R"(摆弧基准（只支持基于周期的摆动）。长度："length"，周期："cycle")", kFieldPolicy)
        .def_readwrite("pattern", &Weave::pattern,
                       R"(摆弧形状。三角："triangular"，正弦："sine"，圆弧："circular"，8字："figure_8")", kFieldPolicy)
        .def_readwrite(
            "weave_length_frequency", &Weave::weave_length_frequency,
            "摆弧长度、频率（与摆弧基准匹配）。长度：单位：mm，范围：[1, 500]；频率：单位：Hz，范围：[0.1, 5]",
            kFieldPolicy)
        .def_readwrite("amplitude", &Weave::amplitude, "摆弧幅度。摆动频率乘左右振幅需小于50", kFieldPolicy)
        .def_readwrite("dwell_type", &Weave::dwell_type,
                       R"(等待类型（三角摆和正弦摆有效）。机器人等待："robot_stay"，摆动停止："weave_stop")",
                       kFieldPolicy)
        .def_property("dwell_time", &readDwellTime, &writeDwellTime, kDwellTimeDoc)
        .def_readwrite("radius", &Weave::radius, "摆弧半径（圆弧、8字生效）。单位：mm，范围：[0.1, 100]", kFieldPolicy)
        .def_readwrite("phase_invert", &Weave::phase_invert, "波形反向（暂不支持，默认正向）。反向：true；正向：false",
                       kFieldPolicy)
        .def_readwrite("elevation_type", &Weave::elevation_type,
                       R"(仰角类型（三角摆生效）。V型："v_pattern"，三角："triangular")", kFieldPolicy)
        .def_readwrite("elevation_angle", &Weave::elevation_angle,
                       "仰角。当仰角类型为“V型”时，角度设置为0，机器人在单平面动；当仰角类型为“三角”时，"
                       "两个角度之和不能为0、180、-180",
                       kFieldPolicy)
        .def_readwrite("inclination_angle", &Weave::inclination_angle,
                       "倾斜角（三角摆和圆弧摆生效）。单位：°，范围：[-90, 90]", kFieldPolicy)
        .def_readwrite("acc", &Weave::acc, "摆动加速度。单位：mm/s²，范围：(0, 5)，开区间", kFieldPolicy)
        .def_readwrite("jerk", &Weave::jerk, "摆动加加速度。单位：mm/s³，范围：(0, 50]", kFieldPolicy);

    using Adaptive = AW::WeaveAdaptiveData;
    // Has no name field, unlike the other parameter sets here, which matches getWeaveAdaptiveData
    // taking no name.
    recordClass<Adaptive>(m, "WeaveAdaptiveData", "摆弧自适应参数")
        .def_readwrite("isAdaptive", &Adaptive::isAdaptive, "是否自适应。true: 是，false: 否。", kFieldPolicy)
        .def_readwrite("groove_width_standard", &Adaptive::groove_width_standard, "标准坡口宽度。单位：mm。",
                       kFieldPolicy)
        .def_readwrite("groove_width_ratio", &Adaptive::groove_width_ratio, "坡口宽度比例。", kFieldPolicy)
        .def_readwrite("max_groove_width", &Adaptive::max_groove_width, "最大坡口宽度。单位：mm。", kFieldPolicy)
        .def_readwrite("max_electric", &Adaptive::max_electric, "最大电流。单位：A。", kFieldPolicy)
        .def_readwrite("max_speed", &Adaptive::max_speed, "最大速度。单位：mm/s。", kFieldPolicy);

    using Seg = AW::SegData;
    // By its text, non_welded_speed takes the name of a predefined speed such as v5, while the two
    // distances are in mm.
    recordClass<Seg>(m, "SegData", "间断焊参数")
        .def_readwrite("name", &Seg::name, "文件号名", kFieldPolicy)
        .def_readwrite("annotation", &Seg::annotation, "文件号注释", kFieldPolicy)
        .def_readwrite("seg_type", &Seg::seg_type, R"(间断焊类型。普通："normal")", kFieldPolicy)
        .def_readwrite("non_welded_speed", &Seg::non_welded_speed, "非焊接段速度，tandu预定义的v5、v10...",
                       kFieldPolicy)
        .def_readwrite("welded_distance", &Seg::welded_distance, "焊接段长度。单位：mm，范围：大于0.1", kFieldPolicy)
        .def_readwrite("non_welded_distance", &Seg::non_welded_distance, "非焊接段长度。单位：mm，范围：大于0.1",
                       kFieldPolicy);

    using Track = AW::LaserTrackData;
    // job_number selects a process on the tracker itself, while name identifies this record.
    recordClass<Track>(m, "LaserTrackData", "激光跟踪参数")
        .def_readwrite("name", &Track::name, "文件号名", kFieldPolicy)
        .def_readwrite("job_number", &Track::job_number, "跟踪器工艺编号。范围：[0,63]", kFieldPolicy)
        .def_readwrite("y_comp", &Track::y_comp, "Y方向补偿开关", kFieldPolicy)
        .def_readwrite("z_comp", &Track::z_comp, "Z方向补偿开关", kFieldPolicy)
        .def_readwrite("max_invalid_length", &Track::max_invalid_length, "最大无效焊缝停止距离, 单位mm, 范围(0, 50]",
                       kFieldPolicy);

    using Search = AW::LaserSearchData;
    // The type and mode fields take the literal strings quoted in their texts; a misspelt one is
    // stored as it stands, without an error at the assignment. step_length belongs to the "step"
    // mode, which the text does not list among those supported at present.
    recordClass<Search>(m, "LaserSearchData", "激光寻位参数")
        .def_readwrite("name", &Search::name, "文件号名", kFieldPolicy)
        .def_readwrite("job_number", &Search::job_number, "激光寻位工艺编号。范围：[0,63]", kFieldPolicy)
        .def_readwrite("search_type", &Search::search_type, R"(寻位类型。点寻位："point")", kFieldPolicy)
        .def_readwrite("search_mode", &Search::search_mode,
                       R"(寻位模式。连续："continuous" | 静态寻位 "static" | 步进："step"。（当前支持连续和静态寻位）)",
                       kFieldPolicy)
        .def_readwrite("step_length", &Search::step_length, "步进距离。单位：mm", kFieldPolicy)
        .def_readwrite("joint_type", &Search::joint_type,
                       R"(焊缝类型。角接："corner_joint"，搭接："lap_joint"，对接："butt_joint")", kFieldPolicy);
}

}  // namespace pythonBind
