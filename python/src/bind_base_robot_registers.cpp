#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "base_robot_binding.h"
#include "boxes.h"
#include "robot_adapter.h"
#include "strict_values.h"

namespace py = pybind11;
using qorvex::BaseRobot;

namespace pythonBind {

namespace {

template <class T>
void defReadRegister(BaseRobotClass& cls) {
    cls.def(
        "readRegister",
        [](BaseRobot& self, const std::string& name, unsigned index, PyType<T>& value, py::dict ec) {
            callReleasedInto(
                self, ec, value.content,
                [&](T& local, std::error_code& code) { self.readRegister<T>(name, index, local, code); },
                RobotCall::reading);
        },
        py::arg("name"), py::arg("index"), py::arg("value"), py::arg("ec"));
}

// `Arg` is the Python-facing type of the value; `toValue` turns it into the
// library's T (after any range check).
template <class T, class Arg, class ToValue>
void defWriteRegister(BaseRobotClass& cls, ToValue toValue) {
    cls.def(
        "writeRegister",
        [toValue](BaseRobot& self, const std::string& name, unsigned index, const Arg& value, py::dict ec) {
            T converted = toValue(value);
            callReleased(self, ec, [&](std::error_code& code) { self.writeRegister<T>(name, index, converted, code); });
        },
        py::arg("name"), py::arg("index"), py::arg("value"), py::arg("ec"));
}

template <class T, class Element, class ToValue>
std::vector<T> convertAll(const std::vector<Element>& values, ToValue toValue) {
    std::vector<T> converted;
    converted.reserve(values.size());
    for (const Element& value : values) converted.push_back(toValue(value));
    return converted;
}

bool fromStrictBool(const StrictBool& value) { return value.value; }
int fromCheckedInt(const CheckedInt& value) { return value.checked(); }
float asIs(float value) { return value; }

}  // namespace

void defRegisterMethods(BaseRobotClass& cls) {
    defReadRegister<bool>(cls);
    defReadRegister<int>(cls);
    defReadRegister<float>(cls);
    defReadRegister<std::vector<bool>>(cls);
    defReadRegister<std::vector<int>>(cls);
    defReadRegister<std::vector<float>>(cls);

    // Only True and False reach the bool forms, and every int reaches the
    // int forms, which refuse one outside 32 bits: a number is never written
    // as its truth value, and a list mixing ints and floats is a float list.
    defWriteRegister<bool, StrictBool>(cls, fromStrictBool);
    defWriteRegister<int, CheckedInt>(cls, fromCheckedInt);
    defWriteRegister<float, float>(cls, asIs);
    defWriteRegister<std::vector<bool>, std::vector<StrictBool>>(
        cls, [](const std::vector<StrictBool>& values) { return convertAll<bool>(values, fromStrictBool); });
    defWriteRegister<std::vector<int>, std::vector<CheckedInt>>(
        cls, [](const std::vector<CheckedInt>& values) { return convertAll<int>(values, fromCheckedInt); });
    defWriteRegister<std::vector<float>, std::vector<float>>(cls,
                                                             [](const std::vector<float>& values) { return values; });
}

}  // namespace pythonBind
