// The ArcWelding methods that drive the welding process rather than the
// stored sets: the welder, wire feed, gas and current, the hand-eye
// calibration run, the laser sensor devices, the anti-collision sensor and
// the seam search.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>

#include <array>
#include <string>
#include <system_error>
#include <utility>

#include "arcwelding_class_binding.h"
#include "duration_caster.h"
#include "held_adapter.h"

namespace py = pybind11;
using qorvex::ArcWelding;

namespace pythonBind {

namespace {

// The docstrings promise a valid result only while ec['ec'] is 0, so a caller has to look there
// before using a returned value.
constexpr const char* kGetWelderStatus =
    "获取焊机状态\n"
    "\n"
    "Args:\n"
    "    ec (dict): 错误码字典，包含错误码和错误描述信息\n"
    "\n"
    "Returns:\n"
    "    WelderStatus: 焊机状态对象，在ec['ec']为0时有效，否则返回默认值";
// This text and the next belong to one Python name; pybind11 lists both under setWelder, each with
// its own signature.
constexpr const char* kSetWelderByValues =
    "设置焊机参数（通过协议、厂商、类型、电流类型）\n"
    "\n"
    "Args:\n"
    "    protocol (str): 协议，例如 \"ethercat\"\n"
    "    mfr (str): 厂商，例如 \"aotai\"\n"
    "    type (str): 类型，例如 \"QL/RPL\", \"RP/RPH\"\n"
    "    current (int): 电流类型，例如 350, 500, 630, 800\n"
    "    ec (dict): 错误码字典，包含错误码和错误描述信息\n"
    "\n";
constexpr const char* kSetWelderBySetting =
    "设置焊机参数（通过焊机设置参数对象）\n"
    "\n"
    "Args:\n"
    "    welderSetting (ArcWelding.WelderSetting): 焊机设置参数对象\n"
    "    ec (dict): 错误码字典，包含错误码和错误描述信息\n"
    "\n";
constexpr const char* kGetWelderSetting =
    "获取焊机设置\n"
    "\n"
    "Args:\n"
    "    ec (dict): 错误码字典，包含错误码和错误描述信息\n"
    "\n"
    "Returns:\n"
    "    WelderSetting: 焊机设置对象，在ec['ec']为0时有效，否则返回默认值";
constexpr const char* kConnectToWelder =
    "连接焊机，启用弧焊功能\n"
    "\n"
    "Args:\n"
    "    ec (dict): 错误码字典，包含错误码和错误描述信息\n"
    "\n";
constexpr const char* kDisconnectFromWelder =
    "断开焊机连接，关闭弧焊功能\n"
    "\n"
    "Args:\n"
    "    ec (dict): 错误码字典，包含错误码和错误描述信息\n"
    "\n";
constexpr const char* kIsEniHaveWeld =
    "检查是否连接物理焊机（仅适用于EtherCAT焊机）\n"
    "\n"
    "Args:\n"
    "    ec (dict): 错误码字典，包含错误码和错误描述信息\n"
    "\n"
    "Returns:\n"
    "    bool: 是否连接物理焊机，在ec['ec']为0时有效，否则返回False";
constexpr const char* kSetIsEniHaveWeld =
    "设置是否连接物理焊机（仅适用于EtherCAT焊机）\n"
    "\n"
    "Args:\n"
    "    isEniHaveWeld (bool): 是否连接物理焊机\n"
    "    ec (dict): 错误码字典，包含错误码和错误描述信息\n"
    "\n"
    "Note:\n"
    "    不成功的原因通常为缺少对应的ENI文件，请导入相应的ENI文件";
constexpr const char* kGetWeldMode =
    "获取当前焊接模式\n"
    "\n"
    "Args:\n"
    "    ec (dict): 错误码字典，包含错误码和错误描述信息\n"
    "\n"
    "Returns:\n"
    "    WeldMode: 焊接模式对象，在ec['ec']为0时有效，否则返回默认值";
constexpr const char* kSetWeldMode =
    "设置焊接模式\n"
    "\n"
    "Args:\n"
    "    weldMode (WeldMode): 焊接模式对象\n"
    "    ec (dict): 错误码字典，包含错误码和错误描述信息\n"
    "\n";
constexpr const char* kGetRunningParam =
    "读取当前焊接运行参数\n"
    "\n"
    "Args:\n"
    "    ec (dict): 错误码字典，包含错误码和错误描述信息\n"
    "\n"
    "Returns:\n"
    "    ArcWeldRunningParam: 焊接运行参数对象，在ec['ec']为0时有效，否则返回默认值";
constexpr const char* kSetRunningParam =
    "设置焊接运行参数\n"
    "\n"
    "Args:\n"
    "    data (ArcWeldRunningParam): 焊接运行参数对象\n"
    "    ec (dict): 错误码字典，包含错误码和错误描述信息\n"
    "\n";
constexpr const char* kStartWelding =
    "开始铆焊操作\n"
    "\n"
    "Args:\n"
    "    current (float): 电流，单位：A，范围[1,300]\n"
    "    voltage (float): 电压，单位：V 或 %，范围[-30,30]\n"
    "    voltage_mode (str): 电压模式，\"separate\"-分别，\"unified\"-一元化\n"
    "    ec (dict): 错误码字典，包含错误码和错误描述信息\n"
    "    \n"
    "Note:\n"
    "    工作模式为直流，电流模式为电流，电压模式默认为一元化";
constexpr const char* kStopWelding =
    "停止铆焊操作\n"
    "\n"
    "Args:\n"
    "    ec (dict): 错误码字典，包含错误码和错误描述信息\n"
    "\n";
constexpr const char* kStartHandeyeCalibration =
    "开始手眼标定，需要已经连接激光传感器\n"
    "\n"
    "Args:\n"
    "    name (str): 手眼标定文件号\n"
    "    type (int): 标定点数，目前只能是6\n"
    "    ec (dict): 错误码字典，包含错误码和错误描述信息\n"
    "\n";
constexpr const char* kCalibratePoint =
    "手眼标定添加点位\n"
    "\n"
    "Args:\n"
    "    id (int): 点位编号.0:尖端采集点，1-6:标定点\n"
    "    ec (dict): 错误码字典，包含错误码和错误描述信息\n"
    "\n"
    "Returns:\n"
    "    CalibrationResult: 点位结果\n"
    "\n";
constexpr const char* kCalibrateEnd =
    "手眼标定结束，计算标定结果\n"
    "\n"
    "Args:\n"
    "    loss (list[float]): 自校验误差[max,min,mean]\n"
    "    ec (dict): 错误码字典，包含错误码和错误描述信息\n"
    "\n"
    "Returns:\n"
    "    HandeyeData: 手眼标定结果\n"
    "\n";
constexpr const char* kConnLaserSensorDev =
    "连接激光传感器设备\n"
    "\n"
    "Args:\n"
    "    device_name (str): 激光传感器设备名称\n"
    "    ec (dict): 错误码字典，包含错误码和错误描述信息\n"
    "\n";
constexpr const char* kDisconnLaserSensorDev =
    "断开连接激光传感器设备\n"
    "\n"
    "Args:\n"
    "    device_name (str): 激光传感器设备名称\n"
    "    ec (dict): 错误码字典，包含错误码和错误描述信息\n"
    "\n";
constexpr const char* kOpenLaserTrack =
    "打开焊缝跟踪器，开始获取激光器焊缝数据\n"
    "\n"
    "Args:\n"
    "    device_name (str): 激光传感器设备名称\n"
    "    ec (dict): 错误码字典，包含错误码和错误描述信息\n"
    "\n";
constexpr const char* kCloseLaserTrack =
    "关闭焊缝跟踪器，停止获取激光器焊缝数据\n"
    "\n"
    "Args:\n"
    "    device_name (str): 激光传感器设备名称\n"
    "    ec (dict): 错误码字典，包含错误码和错误描述信息\n"
    "\n";
constexpr const char* kSetAnticollision =
    "设置防碰撞传感器\n"
    "\n"
    "Args:\n"
    "    signal (str): DI信号名称\n"
    "    enable (bool): 打开/关闭防碰撞传感器\n"
    "    block (bool): 屏蔽开关\n"
    "    countdown (int): 倒计时，倒计时结束后打开防撞器\n"
    "    ec (dict): 错误码字典，包含错误码和错误描述信息\n"
    "\n"
    "Note:\n"
    "    错误码说明：\n"
    "        -260 - 缺少必要参数\n"
    "        -14510 - 绑定系统输入失败（DI信号不存在或已绑定为系统输入）";
constexpr const char* kGetAnticollisionState =
    "获取防碰撞传感器的设置或状态\n"
    "\n"
    "Args:\n"
    "    ec (dict): 错误码字典，包含错误码和错误描述信息\n"
    "\n"
    "Returns:\n"
    "    AnticollisionState: 防碰撞设置或状态对象，在ec['ec']为0时有效，否则返回默认值";
constexpr const char* kCancelAutoGoBackOnce =
    "焊接参数 - 再启动回退距离不为零时，实焊模式下再启动都会回退一段再起弧焊接。\n"
    "暂停状态下调用该接口，可以暂时关闭回退一次，从暂停点开始运动\n"
    "\n"
    "Args:\n"
    "    ec (dict): 错误码字典，包含错误码和错误描述信息\n"
    "\n";
constexpr const char* kExecuteLaserSearch =
    "激光寻位，阻塞等待运动结束\n"
    "\n"
    "Args:\n"
    "    cmd (LaserSearchCommand): 激光寻位指令\n"
    "    isMove (bool): "
    "是否立即开始运动。False：只添加寻位指令，需要额外使用moveStart()执行；True：添加寻位指令并执行\n"
    "    timeout (float): 超时时间，单位为秒。0：不等待寻位结果直接退出，返回默认值；>0：等待寻位结果，超时返回默认值\n"
    "    ec (dict): 错误码字典，包含错误码和错误描述信息\n"
    "\n"
    "Returns:\n"
    "    tuple[bool, CartesianPosition]: 是否寻到，寻到的位姿。寻到的位姿是基于工具工件坐标系的\n"
    "\n"
    "Note:\n"
    "    如果设置了超时时间，该函数会阻塞直到超时或者寻位结束";
constexpr const char* kCalcIntersection =
    "激光寻位 - 四点计算交点。只计算位置，姿态取points第一点的姿态\n"
    "\n"
    "Args:\n"
    "    points (list[CartesianPosition]): 寻到的4个点位，前两个是组成直线1，后两个组成直线2\n"
    "    ec (dict): 错误码\n"
    "\n"
    "Returns:\n"
    "    CartesianPosition: 计算出的交点，无错误码时有效";

// Wire feed, retraction and the gas check say the same of their own action.
std::string timedSwitchDoc(const std::string& action) {
    // The action word goes in three times, so "送丝" yields "控制送丝操作" in the first line. The sum has
    // to begin with a literal plus the std::string, because two literals cannot be added with +.
    return "控制" + action + "操作\n\nArgs:\n    time (float): " + action +
           "时间，单位：秒，范围：大于0.1\n    enable (bool): 是否启用" + action +
           "，True表示启用，False表示停止（默认True）\n"
           "    ec (dict): 错误码字典，包含错误码和错误描述信息\n\nNote:\n    仅在enable为True时，time参数生效";
}

// Setting and saving the set-points of the weld in progress.
std::string setPointsDoc(const std::string& verb) {
    // The unit of each value depends on the mode of the running weld, so the text names both: 120
    // means 120 A in current mode and 120 mm/s in wire feed mode.
    return "在线" + verb +
           "电流和电压\n\nArgs:\n"
           "    current (float): 电流或送丝速度，单位：A 或 mm/s，对应当前焊接的电流模式\n"
           "    voltage (float): 电压，单位：V 或 %，对应当前焊接的电压模式\n"
           "    ec (dict): 错误码字典，包含错误码和错误描述信息\n\nNote:\n    仅在焊接状态下生效";
}

// Binds one ArcWelding method under the lock adapter. Method is a template argument, so the
// adapter is generated for exactly that member function. Args are the keyword names of the
// parameters before ec, in the library's order; pybind11 compares their number with the callable's
// parameters at compile time, so a forgotten name stops the build, but two swapped names do not.
template <auto Method, class... Args>
void def(ArcWeldingClass& cls, const char* name, const std::string& doc, Args... args) {
    // ec is added here as the last keyword, so callers of this helper must not list it. The doc
    // string may be a temporary: it lives until the statement ends, and pybind11 keeps its own
    // copy.
    cls.def(name, heldEcAdapter<PyArcWelding, Method>(), args..., py::arg("ec"), doc.c_str());
}

// A method that only reads (robot_gate.h).
template <auto Method, class... Args>
void defReading(ArcWeldingClass& cls, const char* name, const std::string& doc, Args... args) {
    // The reading mark is the one difference from def. A method that changes or starts something
    // belongs in def.
    cls.def(name, heldEcAdapter<PyArcWelding, Method>(RobotCall::reading), args..., py::arg("ec"), doc.c_str());
}

// Wire feed, retraction and the gas check: the library takes `enable` after
// the error code, Python before `ec`.
using TimedSwitch = void (ArcWelding::*)(double, std::error_code&, bool) noexcept;

// The parameter has the full pointer type rather than auto, so a method with other parameters, or
// one that is not noexcept, is refused at compile time.
template <TimedSwitch Method>
void defTimedSwitch(ArcWeldingClass& cls, const char* name, const std::string& action) {
    // The general helper does not fit, because it names ec last while the library expects one more
    // value after the error code. The lambda reorders them: feedOnWire(0.5, True, ec) becomes a
    // library call with 0.5, code, true.
    cls.def(
        name,
        [](PyArcWelding& self, double time, bool enable, py::dict ec) {
            self.run(ec, [&](ArcWelding& welding, std::error_code& code) { (welding.*Method)(time, code, enable); });
        },
        py::arg("time"), py::arg("enable"), py::arg("ec"), timedSwitchDoc(action).c_str());
}

}  // namespace

// Binds the welder's connection, settings and process control. setWelder is overloaded, and an
// auto template parameter cannot choose from an overload set, so each form is picked by a cast to
// its exact signature. If the library changes either signature, the cast stops compiling instead
// of binding the wrong form.
void defWelderMethods(ArcWeldingClass& cls) {
    using SetWelderByValues = void (ArcWelding::*)(const std::string&, const std::string&, const std::string&, int,
                                                   std::error_code&) noexcept;
    using SetWelderBySetting = void (ArcWelding::*)(const ArcWelding::WelderSetting&, std::error_code&) noexcept;
    // Within this function the getters and isEniHaveWeld go through defReading, while whatever
    // sets, connects or starts something does not. Keep that split when adding a method.
    defReading<&ArcWelding::getWelderStatus>(cls, "getWelderStatus", kGetWelderStatus);
    // By the number of arguments a call matches at most one of the two.
    def<static_cast<SetWelderByValues>(&ArcWelding::setWelder)>(
        cls, "setWelder", kSetWelderByValues, py::arg("protocol"), py::arg("mfr"), py::arg("type"), py::arg("current"));
    // Counting ec, this form takes two arguments and the one above takes five.
    def<static_cast<SetWelderBySetting>(&ArcWelding::setWelder)>(cls, "setWelder", kSetWelderBySetting,
                                                                 py::arg("welderSetting"));
    defReading<&ArcWelding::getWelderSetting>(cls, "getWelderSetting", kGetWelderSetting);
    def<&ArcWelding::connectToWelder>(cls, "connectToWelder", kConnectToWelder);
    def<&ArcWelding::disconnectFromWelder>(cls, "disconnectFromWelder", kDisconnectFromWelder);
    defReading<&ArcWelding::isEniHaveWeld>(cls, "isEniHaveWeld", kIsEniHaveWeld);
    def<&ArcWelding::setIsEniHaveWeld>(cls, "setIsEniHaveWeld", kSetIsEniHaveWeld, py::arg("isHaveWeld"));
    defReading<&ArcWelding::getWeldMode>(cls, "getWeldMode", kGetWeldMode);
    def<&ArcWelding::setWeldMode>(cls, "setWeldMode", kSetWeldMode, py::arg("weldMode"));
    defReading<&ArcWelding::getRunningParam>(cls, "getRunningParam", kGetRunningParam);
    def<&ArcWelding::setRunningParam>(cls, "setRunningParam", kSetRunningParam, py::arg("runningParam"));
    // These three library methods share the TimedSwitch signature; the last argument here only
    // fills the docstring and has no effect on the call.
    defTimedSwitch<&ArcWelding::feedOnWire>(cls, "feedOnWire", "送丝");
    defTimedSwitch<&ArcWelding::feedBackWire>(cls, "feedBackWire", "退丝");
    defTimedSwitch<&ArcWelding::detectGas>(cls, "detectGas", "检气");
    // Here the two numbers come before the error code in both languages, so the general helper is
    // enough.
    def<&ArcWelding::setCurrentAndVoltage>(cls, "setCurrentAndVoltage", setPointsDoc("设置"), py::arg("current"),
                                           py::arg("voltage"));
    def<&ArcWelding::saveCurrentAndVoltage>(cls, "saveCurrentAndVoltage", setPointsDoc("保存"), py::arg("current"),
                                            py::arg("voltage"));
    // Python chooses the voltage mode only: the current mode and the work
    // mode are fixed.
    cls.def(
        "startWelding",
        [](PyArcWelding& self, double current, double voltage, std::string voltageMode, py::dict ec) {
            // Capturing by reference is sound because run hands back the call's result before the
            // lambda returns, and voltageMode is the lambda's own string, which outlives the call.
            self.run(ec, [&](ArcWelding& welding, std::error_code& code) {
                // The error code sits in the middle of the library's parameters, which is why this
                // method needs its own lambda. The three values after it are all strings, so a
                // wrong order would still compile: voltage mode first, then current mode, then
                // work mode. Current and voltage are passed on unchanged, without a range test
                // here.
                welding.startWelding(current, voltage, code, voltageMode, "current", "flat_characteristic");
            });
        },
        py::arg("current"), py::arg("voltage"), py::arg("voltage_mode"), py::arg("ec"), kStartWelding);
    def<&ArcWelding::stopWelding>(cls, "stopWelding", kStopWelding);
}

// Binds the hand-eye run, a sequence the caller has to drive in order. By the docstrings the laser
// sensor is connected first, then startHandeyeCalibration opens the run with type 6,
// calibratePoint takes id 0 for the tip and ids 1 to 6 for the calibration points, and
// calibrateEnd computes the result. A full run therefore has seven calibratePoint calls between
// start and end.
void defCalibrationMethods(ArcWeldingClass& cls) {
    def<&ArcWelding::startHandeyeCalibration>(cls, "startHandeyeCalibration", kStartHandeyeCalibration, py::arg("name"),
                                              py::arg("type"));
    // Each call handles a single point and returns that point's result, so a script can look at ec
    // after every position before moving to the next.
    def<&ArcWelding::calibratePoint>(cls, "calibratePoint", kCalibratePoint, py::arg("id"));
    // `loss` receives the self-check errors: appended to the caller's list,
    // whatever the outcome (zeros on failure), so the list only grows.
    cls.def(
        "calibrateEnd",
        [](PyArcWelding& self, py::list loss, py::dict ec) {
            // Declared outside the inner lambda because the library fills it through a parameter
            // while its return value carries the errors. Python gets it back on failure too, so ec
            // decides whether it counts. The loss argument has to be a real list: pybind11 rejects
            // a tuple with a TypeError.
            ArcWelding::HandeyeData result;
            const std::array<double, 3> errors = self.run(
                ec, [&](ArcWelding& welding, std::error_code& code) { return welding.calibrateEnd(result, code); });
            // The list is touched only after run has returned, so no Python object is used inside
            // the library call. By the docstring the order is max, min, mean. An empty list has 3
            // entries after one call and 6 after two, and the newest result is then loss[-3:].
            for (double error : errors) loss.append(error);
            return result;
        },
        py::arg("loss"), py::arg("ec"), kCalibrateEnd);
}

// Binds two pairs that both select the device by name: one connects and disconnects it, the other
// starts and stops the collection of seam data. Connecting alone does not start the collection,
// according to the docstrings.
void defLaserSensorMethods(ArcWeldingClass& cls) {
    def<&ArcWelding::connLaserSensorDev>(cls, "connLaserSensorDev", kConnLaserSensorDev, py::arg("device_name"));
    def<&ArcWelding::disconnLaserSensorDev>(cls, "disconnLaserSensorDev", kDisconnLaserSensorDev,
                                            py::arg("device_name"));
    def<&ArcWelding::openLaserTrack>(cls, "openLaserTrack", kOpenLaserTrack, py::arg("device_name"));
    def<&ArcWelding::closeLaserTrack>(cls, "closeLaserTrack", kCloseLaserTrack, py::arg("device_name"));
}

// Binds the anti-collision sensor's settings and state, together with the switch that suppresses
// one retreat after a pause. Only the state query is marked as reading.
void defAnticollisionMethods(ArcWeldingClass& cls) {
    def<&ArcWelding::setAnticollision>(cls, "setAnticollision", kSetAnticollision, py::arg("signal"), py::arg("enable"),
                                       py::arg("block"), py::arg("countdown"));
    defReading<&ArcWelding::getAnticollisionState>(cls, "getAnticollisionState", kGetAnticollisionState);
    // The retreat meant here is the restart distance of the weld parameters, exposed as
    // restart_back_distance on ArcBreakParam. With 10 mm set, a restart normally backs up 10 mm
    // and strikes the arc again; after this call in the paused state, the next one begins at the
    // pause point.
    def<&ArcWelding::cancelAutoGoBackOnce>(cls, "cancelAutoGoBackOnce", kCancelAutoGoBackOnce);
}

// Binds the seam search and the helper that works on its results. The search can start motion and
// so goes through def. The positions it finds can be collected and passed to calcIntersection.
void defSearchMethods(ArcWeldingClass& cls) {
    // The command is copied under the lock; `timeout` comes as a timedelta
    // or float seconds (an int is refused, a value beyond the nanosecond
    // count raises OverflowError), and the wait for the result lets other
    // Python threads run, one of which may start the motion the search
    // waits for.
    def<&ArcWelding::executeLaserSearch>(cls, "executeLaserSearch", kExecuteLaserSearch, py::arg("cmd"),
                                         py::arg("isMove"), py::arg("timeout"));
    // The order of the points matters: the first two span one line and the last two the other, and
    // the orientation is taken from the first point. For [a, b, c, d] the lines are ab and cd,
    // with the orientation of a.
    defReading<&ArcWelding::calcIntersection>(cls, "calcIntersection", kCalcIntersection, py::arg("points"));
}

}  // namespace pythonBind
