#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <cfloat>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "base_robot_binding.h"
#include "bindings.h"
#include "boxes.h"
#include "duration_caster.h"
#include "robot_adapter.h"
#include "robot_holder.h"
#include "tanduSDK/robot_types.h"

namespace py = pybind11;
using qorvex::WorkType;

namespace pythonBind {

namespace {

// Soft limits as Python sees them: one [lower, upper] list per axis. The
// library's own table is an array of C arrays, which pybind11 cannot cast.
template <unsigned short N>
using SoftLimitPairs = std::array<std::array<double, 2>, N>;

template <unsigned short N>
SoftLimitPairs<N> keepSoftLimitPairs() {
    SoftLimitPairs<N> pairs;
    pairs.fill({DBL_MAX, DBL_MAX});
    return pairs;
}

// The Note of connectToRobot's docstrings.
std::string connectNote() {
    return std::string("Note:\n") + kLifecycleCallNote +
           "     同一控制器的旧机器人对象若仍在自己的线程上删除(最后的引用在事件回调中释放), "
           "先等待其删除结束; 在事件回调中调用时不等待。\n\n";
}

template <WorkType W, unsigned short N>
void setSoftLimit(qorvex::Robot_T<W, N>& self, bool enable, py::dict ec, const SoftLimitPairs<N>& limits) {
    typename qorvex::Robot_T<W, N>::SoftLimits table;
    for (std::size_t axis = 0; axis < N; ++axis) {
        table[axis][0] = limits[axis][0];
        table[axis][1] = limits[axis][1];
    }
    callReleased(self, ec, [&](std::error_code& code) { self.setSoftLimit(enable, code, table); });
}

// The box gains N pairs per call, the newest last. The table starts zeroed,
// so a failed call, which leaves it unwritten, appends zeros rather than
// uninitialised memory.
template <WorkType W, unsigned short N>
bool getSoftLimit(qorvex::Robot_T<W, N>& self, PyType<std::vector<std::array<double, 2>>>& limits, py::dict ec) {
    typename qorvex::Robot_T<W, N>::SoftLimits table{};
    const bool enabled = callReleased(
        self, ec, [&](std::error_code& code) { return self.getSoftLimit(table, code); }, RobotCall::reading);
    for (const auto& pair : table) limits.content.push_back({pair[0], pair[1]});
    return enabled;
}

// Robot_T<W, N> under `name`, a Python subclass of BaseRobot. BaseRobot is a
// virtual base of the library's robots, so its part does not sit at the
// robot's address: multiple_inheritance makes pybind11 reach it through the
// real upcast instead of reinterpreting the pointer.
template <WorkType W, unsigned short N>
void bindRobotT(py::module_& m, const char* name) {
    using Robot = qorvex::Robot_T<W, N>;
    py::class_<Robot, qorvex::BaseRobot, RobotHolder<Robot>> cls(m, name, py::multiple_inheritance());
    cls.def(py::init([] { return makeRobot<Robot>(); }));
    // Both addresses positional only, without keyword names.
    cls.def(connectingInit<Robot, std::string>());
    cls.def(
        "connectToRobot",
        [](Robot& self, py::dict ec) {
            // The controller address the robot was last given; asked of the
            // gate only in the robot's own process (robot_gate.h).
            const std::string address = gateInThisProcess(self)->address();
            connectReleased(self, ec, address, [&](std::error_code& code) { self.connectToRobot(code); });
        },
        py::arg("ec"),
        (std::string("连接到机器人, 地址为创建机器人对象时给出的地址\n\n") + connectNote() +
         "Args:\n"
         "     ec (dict): 错误码")
            .c_str());
    cls.def(
        "connectToRobot",
        [](Robot& self, const std::string& remoteIP, const std::string& localIP) {
            const LockRelease release;
            waitForDeletionsTo(remoteIP);
            const RobotCall passage(self, RobotCall::lifecycle);
            if (passage.refused()) {
                throw std::runtime_error("connectToRobot: " + passage.refusal().message());
            }
            self.connectToRobot(remoteIP, localIP);
            rememberAddress(self, remoteIP);
        },
        py::arg("remoteIP"), py::arg("localIP") = "",
        (std::string("连接到机器人\n\n") + connectNote() +
         "Args:\n"
         "     remoteIP (str): 机器人IP地址\n"
         "     localIP (str, optional): 本机地址, 用于收发实时数据, 可不设置; QDX三轴和四轴机型不支持\n\n"
         "Raises:\n"
         "     RuntimeError: 网络连接错误 (库的网络异常); 控制器版本过低 (协议异常); 机器人对象与连接的机型不匹配 "
         "(执行异常); 另一线程上的连接、断开或运动控制模式切换正在进行")
            .c_str());
    cls.def("jointTorque", readingAdapter<&Robot::jointTorque>(), py::arg("ec"),
            "关节力矩传感器数值, 单位Nm\n\n"
            "Args:\n"
            "     ec (dict): 错误码\n\n"
            "Returns:\n"
            "     List[float]: 长度: 自由度 × 1");
    cls.def("calibrateFrame", ecAdapter<&Robot::calibrateFrame>(), py::arg("type"), py::arg("points"),
            py::arg("is_held"), py::arg("ec"), py::arg("base_aux") = std::array<double, 3>{0.0, 0.0, 0.0},
            "坐标系N点标定\n\n"
            "Note:\n"
            "     各坐标系类型支持的标定方法:\n"
            "     1) 工具坐标系: 三点/四点/六点标定法;\n"
            "     2) 工件坐标系: 三点标定; 标定结果不会相对用户坐标系做变换, 即外部工件时结果相对于基坐标系;\n"
            "     3) 基坐标系: 六点标定; 标定前请关闭动力学约束和前馈; 标定成功(无错误码)后控制器自动保存, "
            "重启控制器后生效;\n"
            "     4) 导轨基坐标系: 三点标定; 标定成功后控制器自动保存, 重启控制器后生效\n\n"
            "Args:\n"
            "     type (FrameType): 坐标系类型, 支持工具(FrameType.tool), 工件(FrameType.wobj), "
            "基坐标系(FrameType.base)\n"
            "     points (List[List[float]]): 轴角度列表, 列表长度为N, 例如三点法标定工具为3组轴角度, 单位弧度\n"
            "     is_held (bool): true - 机器人手持 | false - 外部, 仅影响工具/工件的标定\n"
            "     ec (dict): 错误码\n"
            "     base_aux (List[float], optional): 基坐标系标定时用到的辅助点, 单位米\n\n"
            "Returns:\n"
            "     FrameCalibrationResult: 标定结果, 错误码未被置位时有效");
    // model(): defined with the model classes, which are registered after
    // the robots and return the model of this class's work type and axes.
    cls.def(
        "startReceiveRobotState",
        [](Robot& self, std::chrono::nanoseconds interval, const std::vector<std::string>& fields) {
            const LockRelease release;
            const RobotCall passage(self, RobotCall::changing);
            if (passage.refused()) {
                throw std::runtime_error("startReceiveRobotState: " + passage.refusal().message());
            }
            self.startReceiveRobotState(interval, fields);
        },
        "让机器人控制器开始发送实时状态数据; 阻塞直到收到第一帧数据, 超时时间为3秒\n\n"
        "Args:\n"
        "     interval (datetime.timedelta): 控制器发送状态数据的间隔, 允许的值: 1ms, 2ms, 4ms, 8ms, 1s\n"
        "     fields (List[str]): 要接收的状态数据, 总长度不超过1024字节\n\n"
        "Raises:\n"
        "     RuntimeError: 字段不支持, 机器人无法开始发送, 或总长度超过1024 (库的实时控制异常); 已经开始发送, "
        "或超时未收到第一帧数据 (实时状态异常); 本机器人的连接、断开或运动控制模式切换正在进行");
    cls.def("getSoftLimit", &getSoftLimit<W, N>, py::arg("limits"), py::arg("ec"),
            "获取当前软限位数值\n\n"
            "Args:\n"
            "     limits (List[List[float]]): 各轴软限位 [下限, 上限], 单位弧度; 本次读到的值追加在末尾\n"
            "     ec (dict): 错误码\n\n"
            "Returns:\n"
            "     bool: true - 软限位已打开 | false - 已关闭");
    cls.def("setSoftLimit", &setSoftLimit<W, N>, py::arg("enable"), py::arg("ec"),
            py::arg("limits") = keepSoftLimitPairs<N>(),
            "设置软限位\n\n"
            "Note:\n"
            "     1) limits为默认值时, 仅打开软限位, 数值不变; 否则先修改数值再打开软限位;\n"
            "     2) 关闭软限位时不修改数值\n\n"
            "Args:\n"
            "     enable (bool): true - 打开 | false - 关闭\n"
            "     ec (dict): 错误码\n"
            "     limits (List[List[float]], optional): 各轴 [下限, 上限], 单位弧度");
}

}  // namespace

void bindRobotTemplates(py::module_& m) {
    bindRobotT<WorkType::collaborative, 5>(m, "Robot_T_Collaborative_5");
    bindRobotT<WorkType::collaborative, 6>(m, "Robot_T_Collaborative_6");
    bindRobotT<WorkType::collaborative, 7>(m, "Robot_T_Collaborative_7");
    bindRobotT<WorkType::industrial, 3>(m, "Robot_T_Industrial_3");
    bindRobotT<WorkType::industrial, 4>(m, "Robot_T_Industrial_4");
    bindRobotT<WorkType::industrial, 6>(m, "Robot_T_Industrial_6");
}

}  // namespace pythonBind
