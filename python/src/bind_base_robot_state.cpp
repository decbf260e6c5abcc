/*
 * Adds the robot state interface to the Python class: receiving state packets, reading fields from
 * them, and controlling the separate non-real-time publisher. A program calls updateRobotState to
 * take in one packet and then getStateData to copy out single fields. getStateData reports through
 * its integer result instead of an ec dictionary and writes into a box chosen by field type. Array
 * fields pass through a fixed-size local, since the library needs the length at compile time while
 * Python supplies a vector box.
 */
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "base_robot_binding.h"
#include "boxes.h"
#include "duration_caster.h"
#include "ec_dict.h"
#include "lock_release.h"
#include "robot_adapter.h"

namespace py = pybind11;
using qorvex::BaseRobot;

namespace pythonBind {

namespace {

// The library writes straight into the box and its result code is returned unchanged. The type of
// data.content selects the library form, so the caller must use the box that matches the field.
template <class T>
void defGetStateScalar(BaseRobotClass& cls) {
    cls.def(
        "getStateData",
        [](BaseRobot& self, const std::string& fieldName, PyType<T>& data) {
            return self.getStateData(fieldName, data.content);
        },
        py::arg("fieldName"), py::arg("data"));
}

// Reads a fixed-size field into a zeroed local array; the box takes its
// values only when the library found the field.
template <class Element, std::size_t N>
int readStateArray(BaseRobot& self, const std::string& fieldName, std::vector<Element>& box) {
    // The braces set every element to zero; without them a std::array of numbers would start with
    // indeterminate values.
    std::array<Element, N> values{};
    const int result = self.getStateData(fieldName, values);
    // assign replaces both the contents and the length, so whatever the box held before does not
    // matter. On a nonzero result the box keeps its old values.
    if (result == 0) box.assign(values.begin(), values.end());
    return result;
}

// The sizes of the joint-sized, pose and matrix fields.
int readStateDoubles(BaseRobot& self, const std::string& fieldName, std::vector<double>& box, int size) {
    // The array length is a template argument, so each supported size needs its own case. Size 6
    // calls readStateArray<double, 6> and leaves 6 values in the box on success; size 8 returns -1
    // without asking the library or touching the box.
    switch (size) {
        case 5:
            return readStateArray<double, 5>(self, fieldName, box);
        case 6:
            return readStateArray<double, 6>(self, fieldName, box);
        case 7:
            return readStateArray<double, 7>(self, fieldName, box);
        case 16:
            return readStateArray<double, 16>(self, fieldName, box);
        default:
            return -1;
    }
}

// Copies the strings into the caller's list after emptying it with its own
// clear method.
void refill(py::list& target, const std::vector<std::string>& values) {
    target.attr("clear")();
    for (const std::string& value : values) {
        // The list holds its own reference after the append, so the decoded temporary can go. A
        // failed append throws and leaves the list with the strings added so far.
        if (PyList_Append(target.ptr(), decodeLenient(value).ptr()) != 0) throw py::error_already_set();
    }
}

}  // namespace

void defStateDataMethods(BaseRobotClass& cls) {
    // Both skip the gate (robot_gate.h) but not the check of the process.
    cls.def(
        "stopReceiveRobotState",
        [](BaseRobot& self) {
            // Called only for its check, hence the discarded result. It runs before LockRelease is
            // created, so a failed check throws with the lock still held.
            static_cast<void>(gateInThisProcess(self));
            const LockRelease release;
            self.stopReceiveRobotState();
        },
        "停止接收实时状态数据，同时控制器停止发送。可用于重新设置要接收的状态数据。");
    cls.def(
        "updateRobotState",
        [](BaseRobot& self, std::chrono::nanoseconds timeout) {
            static_cast<void>(gateInThisProcess(self));
            // The object needs a name to live until the library call has returned; an unnamed
            // temporary would be destroyed at the end of its own statement.
            const LockRelease release;
            return self.updateRobotState(timeout);
        },
        py::arg("timeout"),
        "接收一次机器人状态数据,在每周期读取数据前,需调用此函数。建议按照设定的发送频率来调用,以获取最新的数据。\n\n"
        "Note:\n"
        "     每次调用按到达顺序解码下一个数据包 (等待最久的一个), 而不是最新的一个: 调用比发送间隔慢时, "
        "读到的是早先的数据包 (可能是几秒之前的), getStateData 读到的也是它的值。"
        "请按设定的发送间隔调用, 或在 startReceiveRobotState 中选择程序能跟上的发送间隔。\n\n"
        "Args:\n"
        "     timeout (duration): 超时时间\n\n"
        "Returns:\n"
        "     unsigned: 接收到的数据长度, 超时前没有收到数据返回0\n\n"
        "Raises:\n"
        "     RuntimeError: 状态数据未在接收: 未调用 startReceiveRobotState, 已调用 stopReceiveRobotState, "
        "或等待时在其他线程调用了它 (库的实时状态异常); 数据包的运动错误标志被置位, 直到错误恢复 (库的实时运动异常); "
        "无法接收数据, 或收到的数据有错误导致无法解析 (库的实时控制异常)");
    defGetStateScalar<unsigned char>(cls);
    defGetStateScalar<unsigned long>(cls);
    defGetStateScalar<double>(cls);
    // The length comes from size, not from the box, so an empty box is fine. The extra argument
    // also separates this form from the others of the same name.
    cls.def(
        "getStateData",
        [](BaseRobot& self, const std::string& fieldName, PyType<std::vector<double>>& data, int size) {
            return readStateDoubles(self, fieldName, data.content, size);
        },
        py::arg("fieldName"), py::arg("data"), py::arg("size"));
    // Boolean arrays are always read with 7 elements, so a successful call leaves exactly 7 values
    // in the box.
    cls.def(
        "getStateData",
        [](BaseRobot& self, const std::string& fieldName, PyType<std::vector<bool>>& data) {
            return readStateArray<bool, 7>(self, fieldName, data.content);
        },
        py::arg("fieldName"), py::arg("data"));
    // Written as a lambda to give the last two parameters defaults, which a member function
    // pointer does not carry. The library takes the error code second, as Python does.
    cls.def(
        "startReceiveRobotState_Nrt",
        [](BaseRobot& self, std::chrono::nanoseconds interval, py::dict ec, std::vector<std::string> extendFields,
           int port) {
            callReleased(
                self, ec,
                [&](std::error_code& code) { self.startReceiveRobotState_Nrt(interval, code, extendFields, port); },
                RobotCall::changing);
        },
        py::arg("interval"), py::arg("ec"), py::arg("extend_fields") = std::vector<std::string>(),
        py::arg("port") = 16666,
        "打开机器人非实时状态数据发送功能。\n\n"
        "Note:\n"
        "     与startReceiveRobotState()不同, 此状态数据为非实时, 通过TCP发送; 机器人作为服务端, "
        "检测到客户端连接后开始发送。数据分为固定部分和扩展部分。设置断电保存, 下次上电自动开启。\n\n"
        "Args:\n"
        "     interval (datetime.timedelta): 发送间隔, 范围[0.1, 300]秒, 超出范围不报错, 自动调整为范围内的值\n"
        "     ec (dict): 错误码\n"
        "     extend_fields (list[str]): 扩展数据\n"
        "     port (int): 端口, 固定为16666, 暂不支持修改");
    cls.def("stopReceiveRobotState_Nrt", ecAdapter<&BaseRobot::stopReceiveRobotState_Nrt>(), py::arg("ec"),
            "关闭机器人非实时状态数据发送功能。");
    cls.def(
        "queryStateDataPublisherServerInfo",
        [](BaseRobot& self, py::list client_addr, py::dict ec) {
            std::vector<std::string> clients;
            const int state = callReleased(
                self, ec, [&](std::error_code& code) { return self.queryStateDataPublisherServerInfo(clients, code); },
                RobotCall::reading);
            // Runs whenever callReleased returns normally, so a failed query also discards the
            // caller's old entries and leaves only what the library put in clients.
            refill(client_addr, clients);
            return state;
        },
        py::arg("client_addr"), py::arg("ec"),
        "查询状态数据发布服务端信息\n\n"
        "Args:\n"
        "     client_addr (list): 客户端地址列表\n"
        "     ec (dict): 错误码\n\n"
        "Returns:\n"
        "     int: 服务端状态, 0-监听中 | 2-已连接 | 3-已关闭 | -1-发生错误, 查询失败");
}

}  // namespace pythonBind
