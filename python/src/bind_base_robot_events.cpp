/*
 * Adds the event methods to the BaseRobot Python class: a script can register a callback, cancel
 * it, or ask for an event's information itself. Registering and cancelling are function templates
 * instantiated for BaseRobot. The query is a lambda, because the library's EventInfo has to be
 * turned into a Python dict.
 */
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>

#include "base_robot_binding.h"
#include "event_watcher.h"
#include "robot_adapter.h"

namespace py = pybind11;
using qorvex::BaseRobot;

namespace pythonBind {

void defEventMethods(BaseRobotClass& cls) {
    cls.def(
        "setEventWatcher", &setEventWatcher<BaseRobot>, py::arg("eventType"), py::arg("callback"), py::arg("ec"),
        "设置接收事件的回调函数。\n\n"
        "Args:\n"
        "     eventType (Event): 事件类型\n"
        "     callback (EventCallback): 处理事件的回调函数。说明:\n"
        "          1) 对于Event::moveExecution, 回调函数在同一个线程执行, 请避免在回调函数中执行耗时较长的操作;\n"
        "          2) Event::safety每次回调都在一个独立的线程中, 不限制执行时间;\n"
        "          3) 程序结束时不再开始新的回调, 正在执行的回调先执行完毕, 程序等待其返回;\n"
        "          4) 事件信息中的错误码 (如 moveExecution 的 \"error\") 是 dict\n"
        "             {'ec': 整数, 'message': 文本}, 如 {'ec': 0, 'message': 'success'}; 非空 dict 在 if 中总为真,\n"
        "             判断是否出错请用 info['error']['ec'] != 0 (The error codes in an event's info, such as\n"
        "             moveExecution's \"error\", are dicts {'ec': int, 'message': str}, always true in an if:\n"
        "             test info['error']['ec'] != 0)"
        "     ec (dict): 错误码, 操作失败时置为错误信息");
    // Cancelling has its own method and takes only the event type, so a script need not keep the
    // callback it registered.
    cls.def("setNoneEventWatcher", &setNoneEventWatcher<BaseRobot>, py::arg("eventType"), py::arg("ec"),
            "取消接收事件的回调函数。\n\n"
            "Args:\n"
            "     eventType (Event): 事件类型\n"
            "     ec (dict): 错误码, 操作失败时置为错误信息");
    cls.def(
        "queryEventInfo",
        [](BaseRobot& self, qorvex::Event eventType, py::dict ec) {
            // The result is kept as a C++ value while the call runs, since no Python object may be
            // built without the interpreter lock.
            const EventInfo info = callReleased(
                self, ec, [&](std::error_code& code) { return self.queryEventInfo(eventType, code); },
                RobotCall::reading);
            // The conversion creates Python objects, so it must stay outside the lambda above. It
            // also runs when the query failed, so callers should test ec before using the dict.
            return eventInfoToDict(info);
        },
        py::arg("eventType"), py::arg("ec"),
        "查询事件信息。与 setEventWatcher() 回调时的提供的信息相同,区别是这个接口是主动查询的方式。\n\n"
        "Args:\n"
        "     eventType (Event): 事件类型\n"
        "     ec (dict): 错误码, 操作失败时置为错误信息\n\n"
        "Returns:\n"
        "     dict: 事件信息; 其中的错误码 (如 \"error\") 是 dict {'ec': 整数, 'message': 文本},\n"
        "     用 ['ec'] != 0 判断是否出错 (error codes in it are dicts: test ['ec'] != 0)");
}

}  // namespace pythonBind
