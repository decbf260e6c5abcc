#include <pybind11/functional.h>
#include <pybind11/pybind11.h>

#include "base_robot_binding.h"
#include "event_watcher.h"
#include "robot_adapter.h"

namespace py = pybind11;
using qorvex::BaseRobot;

namespace pythonBind {

void defEventMethods(BaseRobotClass& cls) {
    cls.def("setEventWatcher", &setEventWatcher<BaseRobot>, py::arg("eventType"), py::arg("callback"), py::arg("ec"),
            "设置接收事件的回调函数。\n\n"
            "Args:\n"
            "     eventType (Event): 事件类型\n"
            "     callback (EventCallback): 处理事件的回调函数。说明:\n"
            "          1) 对于Event::moveExecution, 回调函数在同一个线程执行, 请避免在回调函数中执行耗时较长的操作;\n"
            "          2) Event::safety每次回调都在一个独立的线程中, 不限制执行时间;\n"
            "          3) 程序结束时不再开始新的回调, 正在执行的回调先执行完毕, 程序等待其返回\n"
            "     ec (dict): 错误码, 操作失败时置为错误信息");
    cls.def("setNoneEventWatcher", &setNoneEventWatcher<BaseRobot>, py::arg("eventType"), py::arg("ec"),
            "取消接收事件的回调函数。\n\n"
            "Args:\n"
            "     eventType (Event): 事件类型\n"
            "     ec (dict): 错误码, 操作失败时置为错误信息");
    cls.def(
        "queryEventInfo",
        [](BaseRobot& self, qorvex::Event eventType, py::dict ec) {
            const EventInfo info = callReleased(
                self, ec, [&](std::error_code& code) { return self.queryEventInfo(eventType, code); },
                RobotCall::reading);
            return eventInfoToDict(info);
        },
        py::arg("eventType"), py::arg("ec"),
        "查询事件信息。与 setEventWatcher() 回调时的提供的信息相同,区别是这个接口是主动查询的方式。\n\n"
        "Args:\n"
        "     eventType (Event): 事件类型\n"
        "     ec (dict): 错误码, 操作失败时置为错误信息\n\n"
        "Returns:\n"
        "     dict: 事件信息");
}

}  // namespace pythonBind
