/*
 * Exposes records describing projects, controller logs, end-effector keys and the robot itself.
 * They are plain data carriers whose properties map straight to C++ members, with no checks or
 * controller calls. bindInfoRecords groups three of the four functions; bindQLProjectInfo is not
 * among them and needs its own call.
 */
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>

#include "bindings.h"
#include "tanduSDK/data_types.h"

namespace py = pybind11;
using namespace qorvex;

namespace pythonBind {

void bindQLProjectInfo(py::module_& m) {
    // Only the name is given at construction; taskList is filled afterwards through its property.
    py::class_<QLProjectInfo>(m, "QLProjectInfo", "QL工程信息")
        .def(py::init<std::string>(), py::arg("name"), "构造函数\n\nArgs:\n     name (str): QL工程名称")
        .def_readwrite("name", &QLProjectInfo::name, "工程名称")
        .def_readwrite("taskList", &QLProjectInfo::taskList, "任务名称列表");
}

void bindLogInfo(py::module_& m) {
    // Log entries are fixed once built: the properties are read-only, so assigning to one raises
    // AttributeError, and the constructor requires all four texts and numbers.
    py::class_<LogInfo>(m, "LogInfo", "控制器日志信息")
        .def(py::init<int, std::string, std::string, std::string>(), py::arg("id"), py::arg("timestamp"),
             py::arg("content"), py::arg("repair"),
             "构造函数\n\nArgs:\n     id (int): 日志ID号\n     timestamp (str): 日期及时间\n     content (str): "
             "日志内容\n"
             "     repair (str): 修复办法")
        .def_readonly("id", &LogInfo::id, "日志ID号")
        .def_readonly("timestamp", &LogInfo::timestamp, "日期及时间")
        .def_readonly("content", &LogInfo::content, "日志内容")
        .def_readonly("repair", &LogInfo::repair, "修复办法");
}

void bindKeyPadState(py::module_& m) {
    // Holds one state per key, numbered from 1 to 7 as in the property names.
    py::class_<KeyPadState>(m, "KeyPadState", "末端按键的状态")
        .def(py::init<>())
        .def_readwrite("key1_state", &KeyPadState::key1_state, "KV1号")
        .def_readwrite("key2_state", &KeyPadState::key2_state, "KV2号")
        .def_readwrite("key3_state", &KeyPadState::key3_state, "KV3号")
        .def_readwrite("key4_state", &KeyPadState::key4_state, "KV4号")
        .def_readwrite("key5_state", &KeyPadState::key5_state, "KV5号")
        .def_readwrite("key6_state", &KeyPadState::key6_state, "KV6号")
        .def_readwrite("key7_state", &KeyPadState::key7_state, "KV7号");
}

void bindInfo(py::module_& m) {
    // No property for `mac`: the controller's address is not part of the
    // Python record.
    py::class_<Info>(m, "Info", "机器人基本信息, 在与机器人建立连接后加载")
        .def(py::init<>())
        .def_readwrite("id", &Info::id, "机器人uid, 用于区分连接的机器人")
        .def_readwrite("version", &Info::version, "控制器版本")
        .def_readwrite("type", &Info::type, "机型名称")
        .def_readwrite("joint_num", &Info::joint_num, "轴数");
}

void bindInfoRecords(py::module_& m) {
    // The order is free, since none of these classes is a base or a default argument of another.
    bindLogInfo(m);
    bindKeyPadState(m);
    bindInfo(m);
}

}  // namespace pythonBind
