/*
 * Exposes the station reservation records: signal bindings, the entries that use them, the setting
 * that holds the entries, and the status of a station. They only carry data between Python and the
 * library. bindSchedRecords registers them in the order that the default arguments of SchedEntry
 * require.
 */
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>

#include "bindings.h"
#include "tanduSDK/data_types.h"

namespace py = pybind11;
using namespace qorvex;

namespace pythonBind {

void bindSignalBinding(py::module_& m) {
    py::class_<SignalBinding>(m, "SignalBinding", "工位预约的信号绑定")
        .def(py::init<>())
        .def_readwrite("type", &SignalBinding::type, "信号类型: \"DI\", \"DO\"或\"REG\"")
        .def_readwrite("name", &SignalBinding::name, "端口名称");
}

// Only id is required. SchedEntry(3) gives a disabled entry for station 3 with an empty name, one
// cycle, two "DI" bindings for reserving and cancelling, and a "DO" binding for the status.
void bindSchedEntry(py::module_& m) {
    // The binding defaults become Python objects here, so SignalBinding must be
    // registered first.
    py::class_<SchedEntry>(m, "SchedEntry", "预约设置条目")
        .def(py::init<>())
        .def(py::init<int, bool, const std::string&, int, const SignalBinding&, const SignalBinding&,
                      const SignalBinding&>(),
             py::arg("id"), py::arg("enable") = false, py::arg("name") = std::string(), py::arg("count") = 1,
             py::arg("register_binding") = SignalBinding{"DI", ""},
             py::arg("register_cancel") = SignalBinding{"DI", ""}, py::arg("register_status") = SignalBinding{"DO", ""})
        .def_readwrite("id", &SchedEntry::id, "工位号")
        .def_readwrite("enable", &SchedEntry::enable, "是否使能")
        .def_readwrite("name", &SchedEntry::name, "工程名称")
        .def_readwrite("count", &SchedEntry::count, "循环次数")
        .def_readwrite("register_binding", &SchedEntry::register_binding, "预约绑定的信号")
        .def_readwrite("register_cancel", &SchedEntry::register_cancel, "取消预约绑定的信号")
        .def_readwrite("register_status", &SchedEntry::register_status, "预约状态绑定的输出信号");
}

void bindSchedSetting(py::module_& m) {
    // Reading schedEntrys yields a new list, so appending to it does not change the setting; build
    // the list and assign it whole.
    py::class_<SchedSetting>(m, "SchedSetting", "预约设置, 支持8个预约设置条目")
        .def(py::init<>())
        .def_readwrite("schedEntrys", &SchedSetting::schedEntrys, "预约设置条目");
}

void bindSchedStatus(py::module_& m) {
    py::class_<SchedStatus>(m, "SchedStatus", "预约状态")
        .def(py::init<>())
        .def_readwrite("id", &SchedStatus::id, "工位号")
        .def_readwrite("state", &SchedStatus::state, "预约状态: \"running\", \"unregister\", \"register\"或\"pause\"")
        .def_readwrite("rank", &SchedStatus::rank, "顺序")
        .def_readwrite("count", &SchedStatus::count, "当前循环次数");
}

void bindSchedRecords(py::module_& m) {
    // Must stay first: with SignalBinding unknown, converting SchedEntry's defaults throws and the
    // module import fails.
    bindSignalBinding(m);
    bindSchedEntry(m);
    bindSchedSetting(m);
    bindSchedStatus(m);
}

}  // namespace pythonBind
