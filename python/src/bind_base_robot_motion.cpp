/*
 * Adds motion control, default speed and zone, acceleration and jogging to the BaseRobot Python
 * class. A script sets the control mode first, queues its commands and then calls moveStart();
 * stop() halts the motion and moveStart() resumes it, while moveReset() discards what was queued.
 * Nearly all methods are plain adapters around one library member. getAcceleration is written out,
 * because it returns two numbers through box objects.
 */
#include <pybind11/pybind11.h>

#include <string>

#include "base_robot_binding.h"
#include "boxes.h"
#include "robot_adapter.h"

namespace py = pybind11;
using qorvex::BaseRobot;

namespace pythonBind {

void defMotionControlMethods(BaseRobotClass& cls) {
    // Uses lifecycleAdapter, like disconnectFromRobot, and so carries the same shared note. The
    // std::string is there to join that note in; pybind11 copies the text before the temporary
    // goes away.
    cls.def("setMotionControlMode", lifecycleAdapter<&BaseRobot::setMotionControlMode>(), py::arg("mode"),
            py::arg("ec"),
            (std::string("设置运动控制模式。\n\n"
                         "Note:\n"
                         "     在调用各运动控制接口之前, 须设置对应的控制模式。\n") +
             kLifecycleCallNote + "\n" +
             "Args:\n"
             "     mode (MotionControlMode): 控制模式\n"
             "     ec (dict): 错误码, 设置失败时置为错误信息")
                .c_str());
    cls.def("moveReset", ecAdapter<&BaseRobot::moveReset>(), py::arg("ec"),
            "运动重置,清空已发送的运动指令并清除执行信息。\n\n"
            "Note:\n"
            "     Robot类在初始化时会调用一次运动重置; QL程序和SDK运动指令切换控制前, 需要先运动重置。\n\n"
            "Args:\n"
            "     ec (dict): 操作失败时置为错误码");
    cls.def("moveStart", ecAdapter<&BaseRobot::moveStart>(), py::arg("ec"),
            "开始或继续机器人的运动。\n\n"
            "Args:\n"
            "     ec (dict): 操作失败时置为错误码");
    cls.def("stop", ecAdapter<&BaseRobot::stop>(), py::arg("ec"),
            "暂停机器人运动。\n\n"
            "Note:\n"
            "     支持的停止类型为stop2, 规划停止且不断电, 参见StopLevel。\n\n"
            "Args:\n"
            "     ec (dict): 操作失败时置为错误码");
    // Bound to BaseRobot::stop, not to a member of its own, so both Python names do the same
    // thing. A change to the binding of stop has to be made here as well.
    cls.def("pause", ecAdapter<&BaseRobot::stop>(), py::arg("ec"), "暂停机器人运动。同stop。");
}

void defSpeedJogMethods(BaseRobotClass& cls) {
    // One number sets both the linear speed and a joint speed step. By the table below, 300 gives
    // 300 mm/s at the tool end and 50% joint speed, and raising it to 400 changes only the linear
    // part.
    cls.def("setDefaultSpeed", ecAdapter<&BaseRobot::setDefaultSpeed>(), py::arg("speed"), py::arg("ec"),
            "设定默认运动速度。\n\n"
            "Note:\n"
            "     该数值表示末端最大线速度(mm/s), 自动计算对应关节速度。关节速度百分比划分为5个范围:\n"
            "          < 100 : 10%\n"
            "          100 ~ 200 : 30%\n"
            "          200 ~ 500 : 50%\n"
            "          500 ~ 800 : 80%\n"
            "          > 800 : 100%\n"
            "     空间旋转速度为200°/s\n\n"
            "Args:\n"
            "     speed (int): 末端线速度, 有效范围5 ~ 4000(协作), 5 ~ 7000(工业)\n"
            "     ec (dict): 操作失败时置为错误码");
    // The radius also selects a percentage step: by the table below, 10 gives 10% and 50 gives
    // 30%.
    cls.def("setDefaultZone", ecAdapter<&BaseRobot::setDefaultZone>(), py::arg("zone"), py::arg("ec"),
            "设定默认转弯区。\n\n"
            "Note:\n"
            "     该数值表示最大转弯半径(mm), 自动计算转弯百分比, 划分为4个范围:\n"
            "          < 1 : 0 (fine)\n"
            "          1 ~ 20 : 10%\n"
            "          20 ~ 60 : 30%\n"
            "          > 60 : 100%\n\n"
            "Args:\n"
            "     zone (int): 转弯半径, 有效范围0 ~ 200\n"
            "     ec (dict): 操作失败时置为错误码");
    cls.def("setDefaultConfOpt", ecAdapter<&BaseRobot::setDefaultConfOpt>(), py::arg("forced"), py::arg("ec"),
            "设置是否使用轴配置数据计算逆解。\n\n"
            "Note:\n"
            "     初始值为false。设为true时, 笛卡尔目标点的逆解使用指令的confData, 无解时返回错误; "
            "设为false时不使用confData, 取距当前轴角度最近的解。\n\n"
            "Args:\n"
            "     forced (bool): 是否强制使用轴配置数据\n"
            "     ec (dict): 操作失败时置为错误码");
    cls.def("setMaxCacheSize", ecAdapter<&BaseRobot::setMaxCacheSize>(), py::arg("number"), py::arg("ec"),
            "设置最大缓存指令个数。\n\n"
            "Note:\n"
            "     指发送到控制器待规划的路径点个数, 允许范围[1, 300], 初始值为30。"
            "轨迹多为短轨迹时, 调大该值可避免因指令发送不及时导致机器人停止; "
            "停止后仍有未执行的指令时, 可调用moveStart()继续。\n\n"
            "Args:\n"
            "     number (int): 最大缓存指令个数\n"
            "     ec (dict): 操作失败时置为错误码");
    cls.def("adjustSpeedOnline", ecAdapter<&BaseRobot::adjustSpeedOnline>(), py::arg("scale"), py::arg("ec"),
            "动态调整机器人运动速率。\n\n"
            "Note:\n"
            "     非实时模式时生效; scale为1时按轨迹本身的速度运动。\n\n"
            "Args:\n"
            "     scale (double): 运动指令速度的比例, 范围0.01 ~ 1\n"
            "     ec (dict): 操作失败时置为错误码");
    // Python floats are immutable, so the two results come back in PyType boxes that the caller
    // creates and passes in.
    cls.def(
        "getAcceleration",
        [](BaseRobot& self, PyType<double>& acc, PyType<double>& jerk, py::dict ec) {
            // The library writes to locals instead of the boxes, so the boxes are not touched
            // while the call runs. Starting from the box contents means that a value the library
            // leaves alone goes back unchanged.
            double accLocal = acc.content;
            double jerkLocal = jerk.content;
            // If this throws, the assignments below are skipped and both boxes keep their old
            // values.
            callReleased(
                self, ec, [&](std::error_code& code) { self.getAcceleration(accLocal, jerkLocal, code); },
                RobotCall::reading);
            // acc first: given one box for both, it ends with the jerk.
            acc.content = accLocal;
            // Written back whatever the error code says. If the library sets 0.8 and 1.5, two
            // separate boxes hold 0.8 and 1.5 afterwards.
            jerk.content = jerkLocal;
        },
        py::arg("acc"), py::arg("jerk"), py::arg("ec"),
        "读取当前加/减速度和加加速度。\n\n"
        "Args:\n"
        "     acc (PyTypeDouble): 返回系统预设加速度的百分比\n"
        "     jerk (PyTypeDouble): 返回系统预设加加速度的百分比\n"
        "     ec (dict): 操作失败时置为错误码");
    // acc and jerk are neighbouring numbers with different limits, so their order matters: 1.8 is
    // accepted as jerk, but as acc it is cut to 1.5.
    cls.def("adjustAcceleration", ecAdapter<&BaseRobot::adjustAcceleration>(), py::arg("acc"), py::arg("jerk"),
            py::arg("ec"),
            "调节运动加/减速度和加加速度。\n\n"
            "Note:\n"
            "     运动中调用时, 正在执行的指令保持原值, 下一条指令使用新值。\n\n"
            "Args:\n"
            "     acc (double): 系统预设加速度的百分比, 范围[0.2, 1.5], 超出范围时取边界值\n"
            "     jerk (double): 系统预设加加速度的百分比, 范围[0.1, 2], 超出范围时取边界值\n"
            "     ec (dict): 操作失败时置为错误码");
    // The unit of step follows space: 5 means 5 mm in a Cartesian space but 5 degrees in joint
    // space, whereas jointPos() reports radians. rate and step stand side by side as plain
    // numbers, so their py::arg names must keep the library's order. pause() ends a jog as well as
    // stop() does, since both call the same member.
    cls.def("startJog", ecAdapter<&BaseRobot::startJog>(), py::arg("space"), py::arg("rate"), py::arg("step"),
            py::arg("index"), py::arg("direction"), py::arg("ec"),
            "开始jog机器人,需要切换到手动操作模式。\n\n"
            "Note:\n"
            "     调用此接口并且机器人开始运动后, 无论机器人是否已经自行停止, 都必须调用stop()来结束jog操作, "
            "否则机器人会一直处于jog的运行状态。\n\n"
            "Args:\n"
            "     space (JogOpt::Space): jog参考坐标系。\n"
            "          1) 工具/工件坐标系使用原则同setToolset();\n"
            "          2) 工业六轴机型和VelmoKV/WD六轴机型支持两种奇异规避方式: "
            "JogOpt::singularityAvoidMode, JogOpt::baseParallelMode;\n"
            "          3) KV五轴机型支持平行基座模式Jog: JogOpt::baseParallelMode\n"
            "     rate (double): 速率, 范围0.01 ~ 1\n"
            "     step (double): 步长。单位: 笛卡尔空间-毫米 | 轴空间-度。步长大于0即可, 不设置上限, "
            "如果机器人不能继续jog会自行停止运动。\n"
            "     index (unsigned): 根据不同的space, 该参数含义如下:\n"
            "          1) 世界坐标系, 基坐标系, 法兰坐标系, 工具工件坐标系: 六轴机型0~5分别对应X, Y, Z, Rx, Ry, Rz, "
            "大于5代表外部轴(若有); 七轴机型6代表肘关节, 大于6代表外部轴;\n"
            "          2) 轴空间: 关节序号, 从0开始计数;\n"
            "          3) 奇异规避模式, 平行基座模式: 六轴机型0~5分别对应X, Y, Z, J4(4轴), Ry, J6(6轴); "
            "五轴机型0~4分别对应X, Y, Z, Ry, J5(5轴)\n"
            "     direction (bool): 根据不同的space和index, 该参数含义如下:\n"
            "          1) 奇异规避模式 J4: true-±180° | false-0°;\n"
            "          2) 平行基座模式 J4 & Ry: true-±180° | false-0°;\n"
            "          3) 其它: true-正向 | false-负向\n"
            "     ec (dict): 操作失败时置为错误码");
}

}  // namespace pythonBind
