/*
 * Registers the event types and, beside them, a tree of string constants for reading the
 * information that comes with an event. bindEvents creates the Event enum, then the EventInfoKey
 * submodule, and calls addKeys once per event to hang a nested submodule below it. A script can
 * then write EventInfoKey.Safety.Collided instead of the literal "collided".
 */
#include <pybind11/pybind11.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "bindings.h"
#include "tanduSDK/base.h"

namespace py = pybind11;
using qorvex::Event;

namespace pythonBind {

namespace {

// Holds plain pointers and owns nothing; the string literals passed in outlive it.
struct Key {
    // The Python-side name. It may differ from the key: LaserOn stands for "laser_state" and
    // WeldingDistance for "distance".
    const char* attribute;
    // The string used to look up the value. Changing it changes what scripts look up, even though
    // the attribute name stays the same.
    const char* key;
    // Goes into the docstring alone, so with listKeys false it is not shown anywhere.
    const char* meaning;
};

// One nested submodule of EventInfoKey: a title line, an empty line and one
// line per key in its docstring (the title alone when `listKeys` is false).
void addKeys(py::module_& parent, const char* name, const char* title, std::initializer_list<Key> keys,
             bool listKeys = true) {
    std::string doc = title;
    if (listKeys) {
        // This newline ends the title, and each key brings its own leading newline. LogReporter
        // thus becomes title, empty line, Ecode line, Edetail line, with no newline at the end.
        doc += "\n";
        for (const Key& k : keys) doc += std::string("\n") + k.attribute + ": " + k.meaning;
    }
    py::module_ sub = parent.def_submodule(name, doc.c_str());
    // The assignment makes a Python str from the literal, so nothing refers to the key list after
    // the call.
    for (const Key& k : keys) sub.attr(k.attribute) = k.key;
}

}  // namespace

void bindEvents(py::module_& m) {
    py::enum_<Event>(m, "Event", "事件类型")
        .value("moveExecution", Event::moveExecution, "非实时运动指令执行信息")
        .value("safety", Event::safety, "安全(是否碰撞)")
        .value("arcWeldState", Event::arcWeldState, "焊接状态")
        .value("qlExecution", Event::qlExecution, "QL执行状态")
        .value("logReporter", Event::logReporter, "控制器日志上报")
        .value("lasertrackState", Event::lasertrackState, "激光跟踪器状态")
        .value("anticollisionState", Event::anticollisionState, "防碰撞状态")
        .value("schedState", Event::schedState, "工位预约状态")
        .value("disconnectionBehaviour", Event::disconnectionBehaviour, "断联行为状态")
        .export_values();

    // Nested submodules keep equal attribute names apart: both AnticollisionState and SchedState
    // have an Enable.
    py::module_ keys = m.def_submodule("EventInfoKey", "事件信息字段");
    addKeys(keys, "MoveExecution", "非实时运动指令执行信息",
            {{"ID", "cmdID", "轨迹ID, 即moveAppend()第二个参数返回的ID; 类型string"},
             {"ReachTarget", "reachTarget", "轨迹是否已到达目标点; 类型bool"},
             {"WaypointIndex", "wayPointIndex", "正在执行的目标点下标, 从0开始; 类型int"},
             {"Error", "error", "运动指令执行前或执行中的错误码; 类型error_code"},
             {"Remark", "remark", "其它执行信息, 目前为目标点距离过近的警告; 类型string"},
             {"CustomInfo", "customInfo", "用户自定义信息, 即NrtCommand的customInfo"}});
    // With listKeys false the docstring is the title alone, but Collided is still set as an
    // attribute.
    addKeys(keys, "Safety", "安全相关", {{"Collided", "collided", "是否发生碰撞"}}, false);
    addKeys(keys, "ArcWeldState", "焊接状态",
            {{"Current", "current", "焊接电流; 类型double, 单位A"},
             {"Voltage", "voltage", "焊接电压; 类型double, 单位V"},
             {"State", "state", "焊接状态; 类型string, \"ok\"为使能, \"disable\"为未使能"},
             {"Speed", "speed", "焊接速度; 类型int, 单位mm/s"},
             {"RunningError", "runningError", "焊接运行中的错误; 类型error_code"},
             {"WeldingName", "welding_name", "正在焊接的焊接文件编号; 类型string"},
             {"ArcWelding", "arc_welding", "当前焊接阶段; 类型int: 0起弧, 1焊接中, 2收弧, -1默认值"},
             {"WeldingDistance", "distance", "一次起弧到随后收弧之间已焊接的距离; 类型double, 单位m"},
             {"WeldingPathNum", "pathNumber", "一次起弧到随后收弧之间已焊接的路径数; 类型int"}});
    addKeys(keys, "QlExecution", "QL程序执行状态",
            {{"TaskName", "taskName", "正在执行的任务名; 类型string"},
             {"LookaheadLine", "lookaheadLine", "前瞻行号; 类型int"},
             {"LookaheadFile", "lookaheadFile", "前瞻到的文件名; 类型string"},
             {"ExecuteLine", "executeLine", "正在执行的行号; 类型int"},
             {"ExecuteFile", "executeFile", "正在执行的文件名; 类型string"}});
    addKeys(keys, "LogReporter", "控制器日志上报",
            {{"Ecode", "ecode", "控制器日志的错误码"}, {"Edetail", "edetail", "控制器日志的错误信息"}});
    addKeys(keys, "LaserTrackState", "激光跟踪器状态",
            {{"DeviceName", "device_name", "设备名称"},
             {"Connect", "connect", "连接状态"},
             {"LaserOn", "laser_state", "激光开关"},
             {"PowerOn", "power_state", "焊缝跟踪器是否使能"}});
    addKeys(keys, "AnticollisionState", "防碰撞状态",
            {{"Signal", "signal", "DI信号名称"},
             {"Enable", "enable", "开关"},
             {"Block", "block", "屏蔽开关"},
             {"Countdown", "countdown", "倒计时时间"}});
    addKeys(keys, "SchedState", "工位预约状态",
            {{"Enable", "enable", "预约是否使能"},
             {"RegisterEnable", "register_enable", "预约启动或停止"},
             {"Status", "sched_status", "预约状态"}});
    // The attributes hold key names, not settings: DetectTime is the string "detect_time", under
    // which the time in milliseconds is found.
    addKeys(keys, "DisconnectionBehaviour", "断联行为状态",
            {{"Behaviour", "behaviour", "断联行为, int: 0无动作; 1 Stop0, 如同手动模式下断电"},
             {"DetectTime", "detect_time", "断联检测时间, int, 单位ms, 范围大于0至10000"}});
}

}  // namespace pythonBind
