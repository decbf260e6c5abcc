/*
 * Adds to the Python robot class the methods for station reservations: switching the feature on,
 * opening and closing registration, reserving or cancelling stations, and reading back settings
 * and status. Getters are wrapped by readingAdapter and the calls that change something by
 * ecAdapter. The expected order is enableSched, then registerEnableSched, then registerSched for a
 * station. Each Python name is bound once here, so the order of the def calls does not affect
 * which method is chosen.
 */
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "base_robot_binding.h"
#include "robot_adapter.h"

namespace py = pybind11;
using qorvex::BaseRobot;

namespace pythonBind {

void defSchedMethods(BaseRobotClass& cls) {
    cls.def("enableSched", ecAdapter<&BaseRobot::enableSched>(), py::arg("enable"), py::arg("ec"),
            "启用工位预约。\n\n"
            "Args:\n"
            "     enable (bool): true-启用 | false-禁用\n"
            "     ec (error_code): 错误码");
    // The result has meaning only together with the error code: False with code 0 means the
    // feature is disabled, while False with another code says nothing about it.
    cls.def("getSchedEnableStatus", readingAdapter<&BaseRobot::getSchedEnableStatus>(), py::arg("ec"),
            "获取工位预约的启用状态。\n\n"
            "Args:\n"
            "     ec (error_code): 错误码\n\n"
            "Returns:\n"
            "     bool: 是否启用, 仅当错误码为0时有效");
    cls.def("registerEnableSched", ecAdapter<&BaseRobot::registerEnableSched>(), py::arg("enable"), py::arg("ec"),
            "开始/停止预约。启用状态，且自动模式，且上电，才可以开始预约。停止预约之后，已经预约的还会正常执行。\n\n"
            "Args:\n"
            "     enable (bool): true-开始预约 | false-停止预约\n"
            "     ec (error_code): 错误码");
    cls.def("getSchedRegisterEnableStatus", readingAdapter<&BaseRobot::getSchedRegisterEnableStatus>(), py::arg("ec"),
            "获取是否开始预约。\n\n"
            "Args:\n"
            "     ec (error_code): 错误码\n\n"
            "Returns:\n"
            "     bool: 是否开始预约, 仅当错误码为0时有效");
    // SchedSetting must be registered with pybind11 before a program can build one to pass here;
    // getSchedSetting below needs the same registration to return one.
    cls.def("setSched", ecAdapter<&BaseRobot::setSched>(), py::arg("scheds"), py::arg("ec"),
            "预约设置。\n\n"
            "Args:\n"
            "     scheds (SchedSetting): 预约设置\n"
            "     ec (error_code): 错误码");
    cls.def("getSchedSetting", readingAdapter<&BaseRobot::getSchedSetting>(), py::arg("ec"),
            "获取预约设置。\n\n"
            "Args:\n"
            "     ec (error_code): 错误码\n\n"
            "Returns:\n"
            "     SchedSetting: 预约设置, 仅当错误码为0时有效");
    cls.def("registerSched", ecAdapter<&BaseRobot::registerSched>(), py::arg("sched_id"), py::arg("ec"),
            "预约，执行开始预约了之后才能预约。\n\n"
            "Args:\n"
            "     sched_id (int): 工位号\n"
            "     ec (error_code): 错误码");
    cls.def("unregisterSched", ecAdapter<&BaseRobot::unregisterSched>(), py::arg("sched_id"), py::arg("ec"),
            "取消预约。\n\n"
            "Args:\n"
            "     sched_id (int): 工位号\n"
            "     ec (error_code): 错误码");
    // Its dictionary has no name: it is passed by position only.
    cls.def("unregisterAllSched", ecAdapter<&BaseRobot::unregisterAllSched>());
    cls.def("clearSchedCount", ecAdapter<&BaseRobot::clearSchedCount>(), py::arg("ec"),
            "清除累计执行次数。\n\n"
            "Args:\n"
            "     ec (error_code): 错误码");
    // stl.h turns a returned vector into a new Python list, so changing that list does not affect
    // the robot.
    cls.def("getSchedStatus", readingAdapter<&BaseRobot::getSchedStatus>(), py::arg("ec"),
            "获取预约状态。\n\n"
            "Args:\n"
            "     ec (error_code): 错误码\n\n"
            "Returns:\n"
            "     std::vector<SchedStatus>: 预约状态, 仅当错误码为0时有效");
    // The keyword is part of the Python interface, so renaming cancelBehavior would break programs
    // that pass it by name.
    cls.def("schedAdvancedSetting", ecAdapter<&BaseRobot::schedAdvancedSetting>(), py::arg("cancelBehavior"),
            py::arg("ec"),
            "高级设置。\n\n"
            "Args:\n"
            "     cancelBehavior (str): 取消预约时的行为: \"pause_project\"-暂停工程 | \"unregister\"-取消预约\n"
            "     ec (error_code): 错误码");
}

}  // namespace pythonBind
