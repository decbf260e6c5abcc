#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>

#include "base_robot_binding.h"
#include "bindings.h"
#include "robot_adapter.h"
#include "robot_holder.h"
#include "tanduSDK/robot_types.h"

namespace py = pybind11;
using qorvex::WorkType;

namespace pythonBind {

namespace {

// Robot_T<W, N> under `name`, a Python subclass of BaseRobot. BaseRobot is a
// virtual base of the library's robots, so its part does not sit at the
// robot's address: multiple_inheritance makes pybind11 reach it through the
// real upcast instead of reinterpreting the pointer.
template <WorkType W, unsigned short N>
void bindRobotT(py::module_& m, const char* name) {
    using Robot = qorvex::Robot_T<W, N>;
    py::class_<Robot, qorvex::BaseRobot, RobotHolder<Robot>> cls(m, name, py::multiple_inheritance());
    cls.def(py::init([] { return makeRobot<Robot>(); }));
    cls.def(py::init([](const std::string& remoteIP, const std::string& localIP) {
        // Connecting waits for the controller; a constructor that throws
        // hands nothing over, so the lock is taken back by the guard.
        py::gil_scoped_release release;
        return makeRobot<Robot>(remoteIP, localIP);
    }));
    cls.def("connectToRobot", ecAdapter<static_cast<void (Robot::*)(std::error_code&)>(&Robot::connectToRobot)>(),
            py::arg("ec"),
            "连接到机器人, 地址为创建机器人对象时给出的地址\n\n"
            "Args:\n"
            "     ec (dict): 错误码");
    cls.def("connectToRobot",
            static_cast<void (Robot::*)(const std::string&, const std::string&)>(&Robot::connectToRobot),
            py::call_guard<py::gil_scoped_release>(), py::arg("remoteIP"), py::arg("localIP") = "",
            "连接到机器人\n\n"
            "Args:\n"
            "     remoteIP (str): 机器人IP地址\n"
            "     localIP (str, optional): 本机地址, 用于收发实时数据, 可不设置; QDX三轴和四轴机型不支持\n\n"
            "Raises:\n"
            "     NetworkException: 网络连接错误\n"
            "     ExecutionException: 机器人对象与连接的机型不匹配");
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
