/*
 * Registers the IO, characteristic curve, running parameter, welder status and welder setting
 * records as Python classes. Their fields are bound directly to the C++ members, except for the
 * status record's error code, which errorCodeDict turns into its Python form on reading. Assigning
 * a field changes that record object alone and sends nothing to the controller. pybind11/stl.h
 * converts standard containers by copying, so a list read from such a field has to be changed and
 * then assigned back as a whole.
 */
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "arcwelding_fields.h"
#include "arcwelding_records.h"
#include "ec_dict.h"
#include "tanduSDK/arc_welding.h"

namespace py = pybind11;
using AW = qorvex::ArcWelding;

namespace pythonBind {

void bindIoRecords(py::module_& m) {
    using Io = AW::IOData;
    // name and type are set separately and neither is derived from the other, so the caller keeps
    // them in agreement: a port named DO1 goes with type 2. bias counts only with type 5, a
    // register.
    recordClass<Io>(m, "IOData", "IO端口")
        .def_readwrite("name", &Io::name, "名称。DI0，DO1，AO2，AI3...或寄存器名", kFieldPolicy)
        .def_readwrite("type", &Io::type, "类型。0：未设置；1：DI；2：DO；3：AO；4：AI；5：寄存器", kFieldPolicy)
        .def_readwrite("bias", &Io::bias, "偏差。类型为寄存器的时候有效", kFieldPolicy)
        .def_readwrite("enable", &Io::enable, "是否启用", kFieldPolicy);

    using Setting = AW::IOSetting;
    // Follows IOData so that fields of that type can show its Python name in their signatures.
    // Each field gives one welding signal its port.
    recordClass<Setting>(m, "IOSetting", "IO设置")
        .def_readwrite("arc_on", &Setting::arc_on, "起弧端口", kFieldPolicy)
        .def_readwrite("wire_feed", &Setting::wire_feed, "送丝", kFieldPolicy)
        .def_readwrite("wire_feed_back", &Setting::wire_feed_back, "回抽丝", kFieldPolicy)
        .def_readwrite("gas_test", &Setting::gas_test, "气体检测", kFieldPolicy)
        .def_readwrite("positioning_enable", &Setting::positioning_enable, "寻位使能信号", kFieldPolicy)
        .def_readwrite("arc_on_success", &Setting::arc_on_success, "引弧成功判断", kFieldPolicy)
        .def_readwrite("positioning_feedback", &Setting::positioning_feedback, "寻位反馈信号", kFieldPolicy)
        .def_readwrite("current_set", &Setting::current_set, "电流指定", kFieldPolicy)
        .def_readwrite("voltage_set", &Setting::voltage_set, "电压/弧长校正给定", kFieldPolicy)
        .def_readwrite("current_get", &Setting::current_get, "电流获取", kFieldPolicy)
        .def_readwrite("voltage_get", &Setting::voltage_get, "电压获取", kFieldPolicy)
        .def_readwrite("robot_ready", &Setting::robot_ready, "机器人准备好", kFieldPolicy)
        .def_readwrite("error", &Setting::error, "报警", kFieldPolicy);
}

void bindWelderRecords(py::module_& m) {
    using Curve = AW::CharacteristicCurveData;
    // For the set and calculate methods of the curves, a caller fills in name and points; slope
    // and intercept are the calculated part.
    recordClass<Curve>(m, "CharacteristicCurveData", "特性曲线参数")
        .def_readwrite("name", &Curve::name, "文件号名", kFieldPolicy)
        .def_readwrite("intercept", &Curve::intercept, "截距", kFieldPolicy)
        .def_readwrite("points", &Curve::points, "点位数组", kFieldPolicy)
        .def_readwrite("slope", &Curve::slope, "斜率", kFieldPolicy);

    using Running = AW::ArcWeldRunningParam;
    // The two speeds use different units: test_run_speed is in mm/s and wire_feed_speed in m/min,
    // so a wire feed of 6 corresponds to 100 mm/s.
    recordClass<Running>(m, "ArcWeldRunningParam", "运行参数")
        .def_readwrite("test_run_speed", &Running::test_run_speed, "空运行笛卡尔速度。单位：mm/s，范围：[1, 250]",
                       kFieldPolicy)
        .def_readwrite("wire_feed_speed", &Running::wire_feed_speed,
                       "手动点动送/退丝速度。单位：m/min。跟焊机本身有关，范围：(0, +∞)", kFieldPolicy)
        .def_readwrite("gas_detect_time", &Running::gas_detect_time, "气体检测时间。单位：s，范围：[1, 30]",
                       kFieldPolicy);

    using Status = AW::WelderStatus;
    // running_error has a getter and no setter, so assigning to it from Python raises
    // AttributeError. arc_welding is a number and not a flag: 0 already means arc start and the
    // default is -1, so compare it with the listed values instead of testing its truth.
    // welding_distance is in m while speed is in mm/s: 0.25 m at 10 mm/s takes 25 s. Distance and
    // path count both start again at the next arc start.
    recordClass<Status>(m, "WelderStatus", "焊接状态")
        .def_readwrite("current", &Status::current, "当前电流。单位：A", kFieldPolicy)
        .def_readwrite("voltage", &Status::voltage, "当前电压。单位：V", kFieldPolicy)
        .def_readwrite("state", &Status::state, "焊机状态", kFieldPolicy)
        .def_readwrite("speed", &Status::speed, "焊接速度。单位：mm/s", kFieldPolicy)
        .def_property_readonly(
            "running_error", [](const Status& status) { return errorCodeDict(status.running_error); }, "运行错误码")
        .def_readwrite("welding_name", &Status::welding_name, "正在焊接的文件号；类型string，结合arc_welding使用",
                       kFieldPolicy)
        .def_readwrite("arc_welding", &Status::arc_welding,
                       "当前的焊接状态；类型int，0 - 起弧，1 - 焊接状态，2 - 熄弧状态，-1 - 默认值", kFieldPolicy)
        .def_readwrite("welding_distance", &Status::welding_distance,
                       "一次起弧收弧的已经完成焊接距离，下次起弧清空；单位：m", kFieldPolicy)
        .def_readwrite("welding_path_num", &Status::welding_path_num,
                       "一次起弧收弧的焊接路径数量, 即已经开始执行的WMoveLCommand/WMoveCCommand指令数量，下次起弧清空",
                       kFieldPolicy);

    using Welder = AW::WelderSetting;
    // The fields are stored independently, with no check here that model, protocol and
    // manufacturer go together. current_file and voltage_file hold file identifiers, not the data
    // of those files.
    recordClass<Welder>(m, "WelderSetting", "焊机设置")
        .def_readwrite("protocol", &Welder::protocol, "协议", kFieldPolicy)
        .def_readwrite("mfr", &Welder::mfr, "厂商", kFieldPolicy)
        .def_readwrite("model", &Welder::model, "焊机型号", kFieldPolicy)
        .def_readwrite("current_type", &Welder::current_type, "电流类型", kFieldPolicy)
        .def_readwrite("current_file", &Welder::current_file, "电流文件号", kFieldPolicy)
        .def_readwrite("voltage_file", &Welder::voltage_file, "电压文件号", kFieldPolicy)
        .def_readwrite("wire_diameter", &Welder::wire_diameter, "焊丝直径", kFieldPolicy)
        .def_readwrite("shielding_gas", &Welder::shielding_gas, "保护气体", kFieldPolicy)
        .def_readwrite("program_number", &Welder::program_number, "程序号", kFieldPolicy);
}

}  // namespace pythonBind
