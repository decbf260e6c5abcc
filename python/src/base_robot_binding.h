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
    "     与本机器人的其它调用不同时执行: 它只等待已在进行的调用结束 (事件回调再多也不延长); 从它开始到它返回, "
    "任何线程上、经任何对象 (机器人、力控、焊接、焊接工艺包、模型) 可能改变机器人 (运动、模式、连接、输出、设置) "
    "的调用均不执行, 不发送任何请求, ec 置为 255 (无 ec 的方法抛出 RuntimeError), 其它生命周期调用亦然; "
    "只读的调用等待它结束 (在事件回调中调用, 或本机器人的事件回调运行期间, 不等待而 ec 置为 255)。"
    "在事件回调中调用时亦然; 在同一线程的另一调用之中 (如 moveAppend 执行的 moveExecution 回调) 调用时不执行, "
    "ec 置为 255。\n"
    "     机器人对象只能在创建它的进程中使用: fork 出的子进程中调用父进程的机器人抛出 RuntimeError, "
    "删除时不做任何操作。\n";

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
