// What the Python layer adds to one robot call: the same getter called from
// C++ and through the module, on robots that never connected, so that the
// library answers at once and only the call path is measured.
// areas: core network udp motion rt robot force python

#include <benchmark/benchmark.h>
#include <pybind11/embed.h>

#include <system_error>

#include "tanduSDK/robot_types.h"

namespace py = pybind11;

namespace {

py::scoped_interpreter& interpreter() {
    static py::scoped_interpreter instance;
    static const bool pathSet = [] {
        py::module_::import("sys").attr("path").attr("insert")(0, TANDU_PYTHON_MODULE_DIR);
        return true;
    }();
    static_cast<void>(pathSet);
    return instance;
}

void BM_OperateModeFromCpp(benchmark::State& state) {
    qorvex::Robot_T<qorvex::WorkType::collaborative, 7> robot;
    std::error_code ec;
    for (auto _ : state) {
        benchmark::DoNotOptimize(robot.operateMode(ec));
    }
}
BENCHMARK(BM_OperateModeFromCpp);

// The loop runs in C++ and calls the bound method object, so the figure is
// the binding's cost (argument conversion, lock release, dict writes, result
// conversion) without a Python loop around it.
void BM_OperateModeFromPython(benchmark::State& state) {
    interpreter();
    py::module_ module = py::module_::import("tanduSDK_python");
    py::object robot = module.attr("Robot_T_Collaborative_7")();
    py::object operateMode = robot.attr("operateMode");
    py::dict ec;
    for (auto _ : state) {
        benchmark::DoNotOptimize(operateMode(ec).ptr());
    }
}
BENCHMARK(BM_OperateModeFromPython);

// The same without the lock release, the cheapest call a binding can make,
// for comparison: a plain bound function with one dict argument.
void BM_PlainBoundFunctionFromPython(benchmark::State& state) {
    interpreter();
    py::object message = py::module_::import("tanduSDK_python").attr("message");
    py::dict ec;
    ec["message"] = "x";
    for (auto _ : state) {
        benchmark::DoNotOptimize(message(ec).ptr());
    }
}
BENCHMARK(BM_PlainBoundFunctionFromPython);

}  // namespace

BENCHMARK_MAIN();
