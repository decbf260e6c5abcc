/*
 * Adds connection, power, operating mode, status and maintenance methods to the BaseRobot Python
 * class. The adapter chosen shows the kind of call: lifecycleAdapter for disconnecting,
 * readingAdapter for queries and ecAdapter for calls that change something. Two methods do without
 * an adapter: getHmiDisconnectBehaviour, whose results come through reference parameters, and the
 * static sdkVersion. Apart from sdkVersion, the methods report errors through the dict `ec`.
 */
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <tuple>

#include "base_robot_binding.h"
#include "robot_adapter.h"

namespace py = pybind11;
using qorvex::BaseRobot;

namespace pythonBind {

void defConnectionMethods(BaseRobotClass& cls) {
    // The docstring is joined at run time because the shared kLifecycleCallNote goes in the
    // middle. The temporary string outlives the def call, and pybind11 keeps its own copy.
    cls.def("disconnectFromRobot", lifecycleAdapter<&BaseRobot::disconnectFromRobot>(), py::arg("ec"),
            (std::string("断开与机器人连接。断开前会停止机器人运动,请注意安全。\n\n"
                         "Note:\n") +
             kLifecycleCallNote + "\n" +
             "Args:\n"
             "     ec (dict): 错误码输出。")
                .c_str());
    cls.def("powerState", readingAdapter<&BaseRobot::powerState>(), py::arg("ec"),
            "机器人上下电以及急停状态。\n\n"
            "Args:\n"
            "     ec (dict): 错误码输出。\n\n"
            "Returns:\n"
            "     PowerState: on-上电 | off-下电 | estop-急停 | gstop-安全门打开 | unknown-未知");
    cls.def("setPowerState", ecAdapter<&BaseRobot::setPowerState>(), py::arg("on"), py::arg("ec"),
            "机器人上下电。注: 只有无外接使能开关或示教器的机器人才能手动模式上电。\n\n"
            "Args:\n"
            "     on (bool): true-上电 | false-下电\n"
            "     ec (dict): 错误码输出。");
    cls.def("operateMode", readingAdapter<&BaseRobot::operateMode>(), py::arg("ec"),
            "查询机器人当前操作模式。\n\n"
            "Args:\n"
            "     ec (dict): 错误码输出。\n\n"
            "Returns:\n"
            "     OperateMode: 手动 | 自动");
    cls.def("setOperateMode", ecAdapter<&BaseRobot::setOperateMode>(), py::arg("mode"), py::arg("ec"),
            "切换手自动模式。\n\n"
            "Args:\n"
            "     mode (OperateMode): 手动 | 自动\n"
            "     ec (dict): 错误码输出。");
    cls.def("rebootSystem", ecAdapter<&BaseRobot::rebootSystem>(), py::arg("ec"),
            "重启工控机 注：在自动模式、下电状态、运动和非空闲状态不允许重启操作\n\n"
            "Args:\n"
            "     ec (dict): 错误码输出。");
    cls.def("setHmiDisconnectBehaviour", ecAdapter<&BaseRobot::setHmiDisconnectBehaviour>(), py::arg("behaviour"),
            py::arg("detect_time"), py::arg("ec"),
            "设置HMI断开连接后控制器的行为。\n\n"
            "Args:\n"
            "     behaviour (int): 断联行为: 0-无动作 | 1-Stop0, 如同手动模式下断电\n"
            "     detect_time (int): 断联检测时间, 单位ms, 范围(0, 10000]\n"
            "     ec (dict): 错误码输出。");
    // The library returns both numbers through int references, which Python cannot offer because
    // its ints are immutable. The lambda supplies local variables and returns them as a tuple.
    cls.def(
        "getHmiDisconnectBehaviour",
        [](BaseRobot& self, py::dict ec) {
            // Fixed start values: the library writes them only from a reply
            // that carries the setting.
            int behaviour = 0;
            // When the library writes nothing, Python receives (0, 0). A behaviour of 0 is also a
            // valid setting, so the caller has to look at ec to tell the two apart; a detect_time
            // of 0 lies outside the range that can be set.
            int detectTime = 0;
            // The lambda captures the two locals by reference, so they have to be declared before
            // the call and read only after it has returned.
            callReleased(
                self, ec, [&](std::error_code& code) { self.getHmiDisconnectBehaviour(behaviour, detectTime, code); },
                RobotCall::reading);
            return std::make_tuple(behaviour, detectTime);
        },
        py::arg("ec"),
        "获取HMI断开连接后控制器的行为\n\n"
        "Args:\n"
        "     ec (dict): 错误码输出。\n\n"
        "Returns:\n"
        "     behavior, detect_time: 断联行为, 断联检测时间");
    cls.def("robotInfo", readingAdapter<&BaseRobot::robotInfo>(), py::arg("ec"),
            "查询机器人基本信息。\n\n"
            "Args:\n"
            "     ec (dict): 错误码输出。\n\n"
            "Returns:\n"
            "     Info: 机器人基本信息");
    cls.def("operationState", readingAdapter<&BaseRobot::operationState>(), py::arg("ec"),
            "查询机器人当前运行状态 (空闲, 运动中, 拖动开启等)。\n\n"
            "Args:\n"
            "     ec (dict): 错误码输出。\n\n"
            "Returns:\n"
            "     OperationState: 运行状态枚举类");
}

void defMaintenanceMethods(BaseRobotClass& cls) {
    cls.def("clearServoAlarm", ecAdapter<&BaseRobot::clearServoAlarm>(), py::arg("ec"),
            "清除伺服报警。\n\n"
            "Args:\n"
            "     ec (dict): 错误码输出。\n\n"
            "Note:\n"
            "     当有伺服报警且清除失败时, 错误码置为-1");
    cls.def("recoverState", ecAdapter<&BaseRobot::recoverState>(), py::arg("item"), py::arg("ec"),
            "根据选项恢复机器人状态。\n\n"
            "Args:\n"
            "     item (int): 恢复选项, 1-急停恢复\n"
            "     ec (dict): 错误码输出。");
    // Static, so it works without a robot object, as BaseRobot.sdkVersion(), and has no ec to
    // fill.
    cls.def_static("sdkVersion", &BaseRobot::sdkVersion,
                   "查询SDK版本。\n\n"
                   "Returns:\n"
                   "     str: 版本号");
    // The set of levels and the returned list are converted by pybind11/stl.h; the include has to
    // stay even though no name from it appears here.
    cls.def("queryControllerLog", readingAdapter<&BaseRobot::queryControllerLog>(), py::arg("count"), py::arg("level"),
            py::arg("ec"),
            "查询控制器最新的日志。\n\n"
            "Args:\n"
            "     count (int): 查询个数, 上限是10条\n"
            "     level (set[LogInfo.Level]): 指定日志等级的集合, 空集合代表不指定\n"
            "     ec (dict): 错误码输出。\n\n"
            "Returns:\n"
            "     list[LogInfo]: 日志信息");
}

}  // namespace pythonBind
