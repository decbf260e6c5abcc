#pragma once

// Registration of the Python class BaseRobot. Its methods are defined in
// blocks, one per source file (bind_base_robot_*.cpp), which
// bindBaseRobot (bind_base_robot.cpp) calls in the class's method order:
// the order of definitions of one name is the order in which a call tries
// them, and the order of the names is what help() lists.

#include <pybind11/pybind11.h>

#include "robot_holder.h"
#include "tanduSDK/robot.h"

namespace pythonBind {

using BaseRobotClass = pybind11::class_<qorvex::BaseRobot, RobotHolder<qorvex::BaseRobot>>;

/// Creates BaseRobot in `m` with all its methods.
void bindBaseRobot(pybind11::module_& m);

// The blocks, in registration order.
void defConnectionMethods(BaseRobotClass& cls);     // disconnectFromRobot .. operationState
void defJointPoseMethods(BaseRobotClass& cls);      // jointPos .. setToolset
void defIoMethods(BaseRobotClass& cls);             // getDI .. setSimulationMode
void defRegisterMethods(BaseRobotClass& cls);       // readRegister, writeRegister
void defMaintenanceMethods(BaseRobotClass& cls);    // clearServoAlarm .. queryControllerLog
void defMotionControlMethods(BaseRobotClass& cls);  // setMotionControlMode .. pause
void defMoveAppend(BaseRobotClass& cls);            // moveAppend
void defSpeedJogMethods(BaseRobotClass& cls);       // setDefaultSpeed .. startJog
void defExecuteCommand(BaseRobotClass& cls);        // executeCommand
void defEventMethods(BaseRobotClass& cls);          // setEventWatcher .. queryEventInfo
void defStateDataMethods(BaseRobotClass& cls);      // stopReceiveRobotState .. queryStateDataPublisherServerInfo
void defProjectMethods(BaseRobotClass& cls);        // getRobotCfg_DHparam .. wobjsInfo
void defArcWeldingAccessor(BaseRobotClass& cls);    // arcwelding (welding: bindWeldingSubmodule, after PyWelding)
void defRailMethods(BaseRobotClass& cls);           // setRailParameter, getRailParameter
void defPathNtpMethods(BaseRobotClass& cls);        // configNtp .. setTeachPendantMode
void defSchedMethods(BaseRobotClass& cls);          // enableSched .. schedAdvancedSetting

}  // namespace pythonBind
