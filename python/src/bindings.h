#pragma once

// Registration routines of the module's classes, enums and submodules. Each
// takes the module and registers its names in it; the module body
// (module.cpp) calls them in the order that their dependencies require.

#include <pybind11/pybind11.h>

#include "tanduSDK/base.h"

namespace pythonBind {

// Enums, exported to the module.
void bindStateEnums(pybind11::module_& m);   // OperationState .. MotionControlMode
void bindMotionEnums(pybind11::module_& m);  // StopLevel .. AvoidSingularityMethod
void bindRecordEnums(pybind11::module_& m);  // CartesianPositionOffsetType, MoveCFCommandRotType, LogInfoLevel

// Submodules of names.
void bindRtSupportedFields(pybind11::module_& m);
void bindEvents(pybind11::module_& m);  // enum Event, then submodule EventInfoKey

// Pose and joint values.
void bindFrame(pybind11::module_& m);
void bindFinishable(pybind11::module_& m);
void bindCartesianPositionOffset(pybind11::module_& m);
void bindCartesianPosition(pybind11::module_& m);
void bindJointPosition(pybind11::module_& m);
void bindTorque(pybind11::module_& m);
void bindPoseClasses(pybind11::module_& m);  // the six above, in that order

// Load, tool and frame records.
void bindLoad(pybind11::module_& m);
void bindToolset(pybind11::module_& m);
void bindFrameCalibrationResult(pybind11::module_& m);
void bindLoadClasses(pybind11::module_& m);  // the three above, in that order
void bindWorkToolInfo(pybind11::module_& m);

// Motion commands; each after its Python base.
void bindNrtCommand(pybind11::module_& m);
void bindMoveWaitCommand(pybind11::module_& m);
void bindMoveAbsJCommand(pybind11::module_& m);
void bindMoveJCommand(pybind11::module_& m);
void bindMoveLCommand(pybind11::module_& m);
void bindPulseLCommand(pybind11::module_& m);
void bindMoveCCommand(pybind11::module_& m);
void bindMoveCFCommand(pybind11::module_& m);
void bindMoveSPCommand(pybind11::module_& m);

// Information, log, project and scheduler records.
void bindQLProjectInfo(pybind11::module_& m);
void bindLogInfo(pybind11::module_& m);
void bindKeyPadState(pybind11::module_& m);
void bindInfo(pybind11::module_& m);
void bindInfoRecords(pybind11::module_& m);  // LogInfo, KeyPadState, Info
void bindSignalBinding(pybind11::module_& m);
void bindSchedEntry(pybind11::module_& m);
void bindSchedSetting(pybind11::module_& m);
void bindSchedStatus(pybind11::module_& m);
void bindSchedRecords(pybind11::module_& m);  // the four above, in that order

// Robots.
void bindBaseRobot(pybind11::module_& m);
void bindRobotTemplates(pybind11::module_& m);  // Robot_T_Collaborative_5 .. Robot_T_Industrial_6
void bindBaseCobot(pybind11::module_& m);
void bindCobots(pybind11::module_& m);            // Cobot_5, Cobot_6, Cobot_7
void bindIndustrialRobots(pybind11::module_& m);  // IndustrialRobot_3, IndustrialRobot_4, IndustrialRobot_6
void bindStandardRobot(pybind11::module_& m);
void bindVelmoRobot(pybind11::module_& m);
void bindVelmoKv5Robot(pybind11::module_& m);
void bindVelmoHnProRobot(pybind11::module_& m);
void bindQDX3Robot(pybind11::module_& m);
void bindQDX4Robot(pybind11::module_& m);

// What the robots hand out.
void bindForceControls(pybind11::module_& m);  // PyForceControl5 .. PyForceControl7
void bindModels(pybind11::module_& m);         // Model_0_3 .. Model_1_7

// Arc welding. The submodule step creates `arcwelding` and fills it: its enums
// and records, then its command classes, then the class ArcWelding, whose
// methods name them all.
void bindArcWeldingSubmodule(pybind11::module_& m);
void defArcWeldingTypes(pybind11::module_& arcwelding);     // enums, records, then commands
void defArcWeldingRecords(pybind11::module_& arcwelding);   // enums and parameter/status records
void defArcWeldingCommands(pybind11::module_& arcwelding);  // process and motion command classes
void bindArcWeldingClass(pybind11::module_& arcwelding);    // ArcWelding
void bindWeldingSubmodule(pybind11::module_& m);            // submodule welding: its enums, WeaveParams, PyWelding

}  // namespace pythonBind
