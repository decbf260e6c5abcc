// Entry point and body of the Python module tanduSDK_python.

#include <pybind11/pybind11.h>

#include <array>
#include <vector>

#include "bindings.h"
#include "boxes.h"
#include "call_interruption.h"
#include "interpreter_exit.h"
#include "tanduSDK/base.h"
#include "version_check.h"

namespace py = pybind11;

namespace pythonBind {

namespace {

void bindMessage(py::module_& m) {
    m.def(
        "message", [](const py::dict& ec) -> py::object { return ec["message"]; }, "打印错误码信息");
}

void bindPyTypes(py::module_& m) {
    bindPyType<bool>(m, "PyTypeBool");
    bindPyType<int>(m, "PyTypeInt");
    bindPyType<unsigned char>(m, "PyTypeUInt8");
    bindPyType<unsigned long>(m, "PyTypeUInt64");
    bindPyType<float>(m, "PyTypeFloat");
    bindPyType<double>(m, "PyTypeDouble");
    bindPyType<std::vector<bool>>(m, "PyTypeVectorBool");
    bindPyType<std::vector<int>>(m, "PyTypeVectorInt");
    bindPyType<std::vector<float>>(m, "PyTypeVectorFloat");
    bindPyType<std::vector<double>>(m, "PyTypeVectorDouble");
    bindPyType<std::vector<std::array<double, 2>>>(m, "PyTypeVectorArrayDouble2");
}

// After Frame, before the robots: getRailParameter reads the rail's base
// frame into it.
void bindFrameBox(py::module_& m) { bindPyType<qorvex::Frame>(m, "PyTypeFrame"); }

void bindMotionCommands(py::module_& m) {
    bindNrtCommand(m);
    bindMoveWaitCommand(m);
    bindMoveAbsJCommand(m);
    bindMoveJCommand(m);
    bindMoveLCommand(m);
    bindPulseLCommand(m);
    bindMoveCCommand(m);
    bindMoveCFCommand(m);
    bindMoveSPCommand(m);
}

using RegistrationStep = void (*)(py::module_&);

// The registration steps, in order. A class comes after its Python bases and
// after every class, enum and box that its methods name as parameter types,
// results or default values; an enum exported later replaces a module
// attribute of the same name exported earlier. The robot, model, force
// control and welding bindings insert their steps where the comments say.
constexpr RegistrationStep kRegistrationSteps[] = {
    bindMessage,              // message
    bindPyErrorCode,          // PyErrorCode, createErrorCode
    bindPyString,             // PyString
    bindPyTypes,              // PyTypeBool .. PyTypeVectorArrayDouble2
    bindStateEnums,           // OperationState .. MotionControlMode
    bindRtSupportedFields,    // submodule RtSupportedFields
    bindMotionEnums,          // StopLevel .. AvoidSingularityMethod
    bindEvents,               // Event, submodule EventInfoKey
    bindRecordEnums,          // CartesianPositionOffsetType, MoveCFCommandRotType, LogInfoLevel
    bindPoseClasses,          // Frame .. Torque
    bindLoadClasses,          // Load, Toolset, FrameCalibrationResult
    bindFrameBox,             // PyTypeFrame
    bindQLProjectInfo,        // QLProjectInfo
    bindWorkToolInfo,         // WorkToolInfo
    bindMotionCommands,       // NrtCommand .. MoveSPCommand
    bindInfoRecords,          // LogInfo, KeyPadState, Info
    bindSchedRecords,         // SignalBinding, SchedEntry, SchedSetting, SchedStatus
    bindArcWeldingSubmodule,  // submodule arcwelding: its enums and classes, then ArcWelding
    bindBaseRobot,            // BaseRobot
    bindRobotTemplates,       // Robot_T_Collaborative_5 .. Robot_T_Industrial_6
    bindBaseCobot,            // BaseCobot
    bindCobots,               // Cobot_5, Cobot_6, Cobot_7
    bindIndustrialRobots,     // IndustrialRobot_3, IndustrialRobot_4, IndustrialRobot_6
    bindStandardRobot,
    bindVelmoRobot,
    bindVelmoKv5Robot,
    bindVelmoHnProRobot,
    bindQDX3Robot,
    bindQDX4Robot,
    bindForceControls,     // PyForceControl5 .. PyForceControl7
    bindModels,            // Model_0_3 .. Model_1_7
    bindWeldingSubmodule,  // submodule welding: its enums and WeaveParams, then PyWelding
};

void moduleBody(py::module_& m) {
    m.doc() = "tanduSDK Python version: the Python module of the tanduSDK robot library, built on its native SDK";
    for (RegistrationStep step : kRegistrationSteps) step(m);
    registerCallInterruption();
    // Threads inside calls when the program ends must not come back into
    // the finalising interpreter.
    registerInterpreterExit();
}

// The interpreter version this module was compiled for, such as "3.11".
constexpr const char* kCompiledFor = PYBIND11_TOSTRING(PY_MAJOR_VERSION) "." PYBIND11_TOSTRING(PY_MINOR_VERSION);

}  // namespace

}  // namespace pythonBind

static py::module_::module_def tanduSDKModuleDef;

PYBIND11_PLUGIN_IMPL(tanduSDK_python) {
    const char* runtimeVersion = Py_GetVersion();
    if (!pythonBind::interpreterVersionMatches(pythonBind::kCompiledFor, runtimeVersion)) {
        PyErr_SetString(PyExc_ImportError,
                        pythonBind::versionMismatchMessage(pythonBind::kCompiledFor, runtimeVersion).c_str());
        return nullptr;
    }
    PYBIND11_ENSURE_INTERNALS_READY
    auto m = py::module_::create_extension_module("tanduSDK_python", nullptr, &tanduSDKModuleDef);
    try {
        pythonBind::moduleBody(m);
        return m.ptr();
    }
    PYBIND11_CATCH_INIT_EXCEPTIONS
}
