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

/// The Note lines of a lifecycle method's docstring: how it is ordered
/// against the robot's other calls (robot_gate.h).
inline constexpr const char* kLifecycleCallNote =
    "     与本机器人的其它调用不同时执行: 其它线程上的调用等待它结束; 它等待期间新的调用也等待, "
    "已在进行的调用一结束即轮到它。但本机器人的事件回调运行期间, 回调本身及其它线程上的普通调用"
    "(如回调等待的线程池任务)照常执行; 其中启动运动队列、状态数据或生命周期的调用 (moveStart, "
    "startReceiveRobotState, startReceiveRobotState_Nrt, connectToRobot, disconnectFromRobot, "
    "setMotionControlMode) 不执行, ec 置为 255 (无 ec 的方法抛出 RuntimeError)。\n";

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
