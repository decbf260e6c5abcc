/*
 * Adds to the Python robot class the methods that load and run controller projects and that read
 * project, tool, work object and DH data. Queries are wrapped by readingAdapter and calls that
 * change the controller by ecAdapter, so a new method has to be sorted into one of the two. A
 * program normally loads a project, moves the program pointer to main and then runs it.
 */
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "base_robot_binding.h"
#include "robot_adapter.h"

namespace py = pybind11;
using qorvex::BaseRobot;

namespace pythonBind {

void defProjectMethods(BaseRobotClass& cls) {
    cls.def("getRobotCfg_DHparam", readingAdapter<&BaseRobot::getRobotCfg_DHparam>(), py::arg("get_nominal"),
            py::arg("ec"),
            "读取DH参数\n\n"
            "Args:\n"
            "     get_nominal (bool): false-读取优化后或设置的参数 | true-读取名义参数; 一般建议false\n"
            "     ec (dict): 错误码\n\n"
            "Returns:\n"
            "     list: DH参数, 错误码为0时有效; 依次为每个轴的Alpha[°], A[mm], D[mm], Theta[°]");
    // The element class needs its own pybind11 registration by the time this is called, since list
    // elements are converted at run time and an unregistered type raises TypeError.
    cls.def("projectsInfo", readingAdapter<&BaseRobot::projectsInfo>(), py::arg("ec"),
            "查询工控机中QL工程名称及任务。\n\n"
            "Args:\n"
            "     ec (dict): 错误码\n\n"
            "Returns:\n"
            "     list[QLProjectInfo]: 工程列表, 未创建工程时返回空列表");
    // The member address is a template argument, so it must name a single function. If the library
    // gains an overload, a static_cast to the wanted signature is needed here.
    cls.def("loadProject", ecAdapter<&BaseRobot::loadProject>(), py::arg("name"), py::arg("tasks"), py::arg("ec"),
            "加载工程。\n\n"
            "Args:\n"
            "     name (str): 工程名称\n"
            "     tasks (list[str]): 要运行的任务。该参数必须指定, 不能为空, 否则无法执行工程\n"
            "     ec (dict): 错误码");
    cls.def("ppToMain", ecAdapter<&BaseRobot::ppToMain>(), py::arg("ec"),
            "程序指针跳转到main。调用后,等待控制器解析完工程后返回,阻塞时间视工程大小而定,超时时间设定为10秒。\n\n"
            "Note:\n"
            "     错误码能提供的信息有限, 不能反馈QL语法错误、变量未定义等错误, 可通过queryControllerLog()查看\n\n"
            "Args:\n"
            "     ec (dict): 错误码");
    cls.def("runProject", ecAdapter<&BaseRobot::runProject>(), py::arg("ec"),
            "开始运行当前加载的工程。\n\n"
            "Args:\n"
            "     ec (dict): 错误码");
    cls.def("pauseProject", ecAdapter<&BaseRobot::pauseProject>(), py::arg("ec"),
            "暂停运行工程。\n\n"
            "Args:\n"
            "     ec (dict): 错误码");
    // py::arg names attach by position, not by meaning. Swapping rate and loop here would still
    // compile but would send each keyword argument to the wrong parameter.
    cls.def("setProjectRunningOpt", ecAdapter<&BaseRobot::setProjectRunningOpt>(), py::arg("rate"), py::arg("loop"),
            py::arg("ec"),
            "更改工程的运行速度和循环模式。\n\n"
            "Args:\n"
            "     rate (float): 运行速率, 范围0.01 ~ 1\n"
            "     loop (bool): true-循环执行 | false-单次执行\n"
            "     ec (dict): 错误码");
    cls.def("toolsInfo", readingAdapter<&BaseRobot::toolsInfo>(), py::arg("ec"),
            "查询当前加载工程的工具信息。\n\n"
            "Args:\n"
            "     ec (dict): 错误码\n\n"
            "Returns:\n"
            "     list: 工具信息; 未加载工程或未创建工具时, 返回默认工具tool0的信息");
    cls.def("wobjsInfo", readingAdapter<&BaseRobot::wobjsInfo>(), py::arg("ec"),
            "查询当前加载工程的工件信息。\n\n"
            "Args:\n"
            "     ec (dict): 错误码\n\n"
            "Returns:\n"
            "     list: 工件信息; 未加载工程或未创建工件时为空");
}

}  // namespace pythonBind
