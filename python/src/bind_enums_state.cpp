/*
 * Registers the enums for robot state and for motion settings on the module it is given. Each one
 * maps C++ values to named Python members and then exports those members to the module as well.
 * Several enums share member names, and a later export replaces an earlier one at module level, so
 * registration order decides what a bare name means. The qualified form, such as
 * PowerState.unknown, does not depend on that order.
 */
#include <pybind11/pybind11.h>

#include "bindings.h"
#include "tanduSDK/base.h"

namespace py = pybind11;
using namespace qorvex;

namespace pythonBind {

void bindStateEnums(py::module_& m) {
    // Python code should test OperationState.unknown rather than a bare unknown: OperateMode and
    // PowerState export the same name further down, and after this function the bare one belongs
    // to PowerState.
    py::enum_<OperationState>(m, "OperationState", "机器人工作状态")
        .value("idle", OperationState::idle, "机器人静止")
        .value("jog", OperationState::jog, "jog状态(未运动)")
        .value("rtControlling", OperationState::rtControlling, "实时模式控制中")
        .value("drag", OperationState::drag, "拖动已开启")
        .value("qlProgram", OperationState::qlProgram, "QL工程运行中")
        .value("demo", OperationState::demo, "演示中")
        .value("dynamicIdentify", OperationState::dynamicIdentify, "动力学辨识中")
        .value("frictionIdentify", OperationState::frictionIdentify, "摩擦力辨识中")
        .value("loadIdentify", OperationState::loadIdentify, "负载辨识中")
        .value("moving", OperationState::moving, "机器人运动中")
        .value("jogging", OperationState::jogging, "jog运动中")
        .value("unknown", OperationState::unknown, "未知")
        .export_values();

    py::enum_<WorkType>(m, "WorkType", "机器人机型类别")
        .value("industrial", WorkType::industrial, "工业机器人")
        .value("collaborative", WorkType::collaborative, "协作机器人")
        .export_values();

    py::enum_<OperateMode>(m, "OperateMode", "机器人操作模式")
        .value("manual", OperateMode::manual, "手动")
        .value("automatic", OperateMode::automatic, "自动")
        .value("unknown", OperateMode::unknown, "未知(发生异常)")
        .export_values();

    // The members on and off are exported as bare names as well. TabroOptVout has its own off, so
    // which one the module shows depends on which is registered last.
    py::enum_<PowerState>(m, "PowerState", "机器人上下电及急停状态")
        .value("on", PowerState::on, "上电")
        .value("off", PowerState::off, "下电")
        .value("estop", PowerState::estop, "急停被按下")
        .value("gstop", PowerState::gstop, "安全门打开")
        .value("unknown", PowerState::unknown, "未知(发生异常)")
        .export_values();

    py::enum_<CoordinateType>(m, "CoordinateType", "位姿坐标系类型")
        .value("flangeInBase", CoordinateType::flangeInBase, "法兰相对于基坐标系")
        .value("endInRef", CoordinateType::endInRef, "末端相对于外部参考坐标系")
        .export_values();

    // RtCommand has no member: Python programs never select it by name.
    py::enum_<MotionControlMode>(m, "MotionControlMode", "SDK运动控制模式")
        .value("Idle", MotionControlMode::Idle, "空闲")
        .value("NrtCommandMode", MotionControlMode::NrtCommandMode, "非实时模式执行运动指令")
        .value("NrtQLTask", MotionControlMode::NrtQLTask, "非实时模式运行QL工程")
        .export_values();
}

void bindMotionEnums(py::module_& m) {
    // suppleStop changes the meaning of another argument: in the cobots' enableCollisionDetection,
    // fallback_compliance is a distance in metres for stop1 and stop2 but a compliance from 0.0 to
    // 1.0 for suppleStop.
    py::enum_<StopLevel>(m, "StopLevel", "机器人停止运动等级")
        .value("stop0", StopLevel::stop0, "快速停止机器人运动后断电")
        .value("stop1", StopLevel::stop1, "规划停止机器人在原始路径上, 之后断电")
        .value("stop2", StopLevel::stop2, "规划停止机器人在原始路径上, 之后不断电")
        .value("suppleStop", StopLevel::suppleStop, "柔顺停止, 仅适用于协作机型")
        .export_values();

    // The bare jointSpace exported here is replaced below by the one of JogOptSpace, while
    // cartesianSpace keeps pointing to this enum. Write DragParameterSpace.jointSpace when setting
    // a drag space.
    py::enum_<DragParameter::Space>(m, "DragParameterSpace", "机器人拖动参数: 拖动空间")
        .value("jointSpace", DragParameter::jointSpace, "关节空间")
        .value("cartesianSpace", DragParameter::cartesianSpace, "笛卡尔空间")
        .export_values();

    py::enum_<DragParameter::Type>(m, "DragParameterType", "机器人拖动参数: 拖动类型")
        .value("translationOnly", DragParameter::translationOnly, "仅平移")
        .value("rotationOnly", DragParameter::rotationOnly, "仅旋转")
        .value("freely", DragParameter::freely, "自由拖拽")
        .export_values();

    // world and flange are exported again by JogOptSpace below, so the bare names end up as jog
    // values. Methods that take a FrameType, such as fcInit(), need FrameType.world, since
    // pybind11 does not convert one enum into another.
    py::enum_<FrameType>(m, "FrameType", "坐标系类型")
        .value("world", FrameType::world, "世界坐标系")
        .value("base", FrameType::base, "基坐标系")
        .value("flange", FrameType::flange, "法兰坐标系")
        .value("tool", FrameType::tool, "工具坐标系")
        .value("wobj", FrameType::wobj, "工件坐标系")
        .value("path", FrameType::path, "路径坐标系")
        .value("rail", FrameType::rail, "导轨基坐标系")
        .export_values();

    // Being registered after DragParameterSpace and FrameType, this enum owns the bare names
    // world, flange and jointSpace when the function returns. Moving it up would change what
    // existing scripts get from those names.
    py::enum_<JogOpt::Space>(m, "JogOptSpace", "Jog选项: 坐标系")
        .value("world", JogOpt::world, "世界坐标系")
        .value("flange", JogOpt::flange, "法兰坐标系")
        .value("baseFrame", JogOpt::baseFrame, "基坐标系")
        .value("toolFrame", JogOpt::toolFrame, "工具坐标系")
        .value("wobjFrame", JogOpt::wobjFrame, "工件坐标系")
        .value("jointSpace", JogOpt::jointSpace, "关节空间")
        .value("singularityAvoidMode", JogOpt::singularityAvoidMode,
               "奇异规避模式, 适用于工业六轴机型和VelmoKV及VelmoWD机型; 通过锁定4轴规避奇异")
        .value("baseParallelMode", JogOpt::baseParallelMode, "平行基座模式, 仅适用于VelmoKV及VelmoWD机型")
        .export_values();

    py::enum_<TabroOpt::Vout>(m, "TabroOptVout", "Tabro IO面板设置: 对外部设备的供电输出")
        .value("off", TabroOpt::off, "无输出")
        .value("reserve", TabroOpt::reserve, "保留")
        .value("supply12v", TabroOpt::supply12v, "输出12V")
        .value("supply24v", TabroOpt::supply24v, "输出24V")
        .export_values();

    // Support differs by robot: the StandardRobot docs accept all three methods, while those of
    // VelmoRobot rule out jointWay and limit lockAxis4 to some models. Registering a member here
    // therefore does not mean that each robot accepts it.
    py::enum_<AvoidSingularityMethod>(m, "AvoidSingularityMethod", "奇异规避方式")
        .value("lockAxis4", AvoidSingularityMethod::lockAxis4, "锁定4轴")
        .value("wrist", AvoidSingularityMethod::wrist, "牺牲姿态")
        .value("jointWay", AvoidSingularityMethod::jointWay, "轴空间短轨迹插补")
        .export_values();
}

}  // namespace pythonBind
