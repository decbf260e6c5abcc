/*
 * Registers the industrial robot templates and the concrete robot classes built on them or on the
 * cobot templates. A concrete class passes through robotClass, which creates the Python type and
 * its default constructor; addressedRobotClass or bindQdxRobot then adds the connecting
 * constructor, and the two six-axis classes add methods of their own. pybind11 looks up a base
 * when a derived class is created, so the Robot_T and Cobot bindings must run first, and
 * bindIndustrialRobots must run before the bind functions of StandardRobot, QDX3Robot and
 * QDX4Robot.
 */
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>

#include "bindings.h"
#include "robot_adapter.h"
#include "robot_holder.h"
#include "tanduSDK/robot_types.h"

namespace py = pybind11;
using qorvex::WorkType;

namespace pythonBind {

namespace {

// Fixes the holder for a robot together with its single Python base. A base registered with a
// different holder type would be refused by pybind11, so the whole hierarchy keeps to RobotHolder.
template <class Robot, class Base>
using RobotClass = py::class_<Robot, Base, RobotHolder<Robot>>;

// A concrete robot class over `Base`, with its default constructor.
template <class Robot, class Base>
RobotClass<Robot, Base> robotClass(py::module_& m, const char* name, const char* doc) {
    // The joined docstring is a temporary that lives to the end of this declaration, which is
    // enough because pybind11 copies it while creating the type. multiple_inheritance() stops
    // pybind11 from assuming that a base subobject has the same address as the robot.
    RobotClass<Robot, Base> cls(m, name, (std::string(doc) + kGateNote).c_str(), py::multiple_inheritance());
    cls.def(py::init([] { return makeRobot<Robot>(); }));
    return cls;
}

// The robots that take a remote and a local address; the local one is
// announced to the controller unless empty.
template <class Robot, class Base>
RobotClass<Robot, Base> addressedRobotClass(py::module_& m, const char* name, const char* doc) {
    RobotClass<Robot, Base> cls = robotClass<Robot, Base>(m, name, doc);
    // This adds an overload beside the default constructor, so Python chooses between them by
    // argument count: none, or one or two addresses.
    cls.def(connectingInit<Robot, std::string>(), py::arg("remoteIP"), py::arg("localIP") = "");
    return cls;
}

// The QDX robots take the remote address only and never a local one.
template <class Robot, class Base>
void bindQdxRobot(py::module_& m, const char* name, const char* doc) {
    RobotClass<Robot, Base> cls = robotClass<Robot, Base>(m, name, doc);
    cls.def(connectingInit<Robot>(), py::arg("remoteIP"));
}

constexpr const char* kGetAvoidSingularityDoc =
    "查询是否处于规避奇异点的状态\n\n"
    "Args:\n"
    "     method (AvoidSingularityMethod): 规避方式\n"
    "     ec (dict): 错误码\n\n"
    "Returns:\n"
    "     bool: true - 已打开";

// setAvoidSingularity, then getAvoidSingularity. The third argument of the
// setter is named per class (`threshold` or `limit`).
template <class Robot, class Base>
void defAvoidSingularity(RobotClass<Robot, Base>& cls, const char* thirdName, const char* setDoc) {
    // The member is named through Robot, so this helper compiles just for classes that have both
    // methods. That is why it is called per class and is not part of robotClass. thirdName changes
    // the keyword alone; positional calls look the same for both robots.
    cls.def("setAvoidSingularity", ecAdapter<&Robot::setAvoidSingularity>(), py::arg("method"), py::arg("enable"),
            py::arg(thirdName), py::arg("ec"), setDoc);
    cls.def("getAvoidSingularity", readingAdapter<&Robot::getAvoidSingularity>(), py::arg("method"), py::arg("ec"),
            kGetAvoidSingularityDoc);
}

}  // namespace

void bindIndustrialRobots(py::module_& m) {
    // These three classes get no constructor, so Python cannot create them directly; they serve as
    // bases that carry the inherited methods to the concrete robots.
    py::class_<qorvex::IndustrialRobot<3>, qorvex::Robot_T<WorkType::industrial, 3>,
               RobotHolder<qorvex::IndustrialRobot<3>>>(m, "IndustrialRobot_3", "工业机器人模板类",
                                                        py::multiple_inheritance());
    py::class_<qorvex::IndustrialRobot<4>, qorvex::Robot_T<WorkType::industrial, 4>,
               RobotHolder<qorvex::IndustrialRobot<4>>>(m, "IndustrialRobot_4", "工业机器人模板类",
                                                        py::multiple_inheritance());
    py::class_<qorvex::IndustrialRobot<6>, qorvex::Robot_T<WorkType::industrial, 6>,
               RobotHolder<qorvex::IndustrialRobot<6>>>(m, "IndustrialRobot_6", "工业机器人模板类",
                                                        py::multiple_inheritance());
}

void bindStandardRobot(py::module_& m) {
    using qorvex::StandardRobot;
    auto cls = addressedRobotClass<StandardRobot, qorvex::IndustrialRobot<6>>(m, "StandardRobot", "标准工业6轴机型");
    // Takes a single fallback distance and no behaviour argument, unlike the method of the same
    // name on the Cobot classes.
    cls.def("enableCollisionDetection", ecAdapter<&StandardRobot::enableCollisionDetection>(), py::arg("sensitivity"),
            py::arg("fallback"), py::arg("ec"),
            "设置碰撞检测相关参数, 打开碰撞检测功能; 工业机型只支持安全停止(stop1)\n\n"
            "Args:\n"
            "     sensitivity (List[float]): 碰撞检测灵敏度, 长度为6, 范围0.01-2.0\n"
            "     fallback (float): 碰撞后回退距离, 单位米\n"
            "     ec (dict): 错误码");
    cls.def("disableCollisionDetection", ecAdapter<&StandardRobot::disableCollisionDetection>(), py::arg("ec"),
            "关闭碰撞检测\n\n"
            "Args:\n"
            "     ec (dict): 错误码");
    defAvoidSingularity(cls, "threshold",
                        "打开/关闭奇异点规避功能\n\n"
                        "Args:\n"
                        "     method (AvoidSingularityMethod): 规避方式, 三种方式都支持\n"
                        "     enable (bool): true - 打开 | false - 关闭\n"
                        "     threshold (float): 按规避方式: 牺牲姿态: 允许的姿态误差, 范围(0, 2π], 单位弧度; "
                        "轴空间插补: 规避半径, 范围[0.005, 10], 单位米; 锁定4轴: 无参数\n"
                        "     ec (dict): 错误码");
}

void bindVelmoRobot(py::module_& m) {
    using qorvex::VelmoRobot;
    // Collision detection and force sensor calibration are not defined here: Python inherits them
    // from the Cobot_6 class.
    auto cls = addressedRobotClass<VelmoRobot, qorvex::Cobot<6>>(
        m, "VelmoRobot", "6轴协作机器人, 包括 VelmoKV7/12, VelmoWD3/4, VelmoHN3/7");
    defAvoidSingularity(cls, "limit",
                        "打开/关闭奇异点规避功能; 只适用于部分机型: 锁定4轴: VelmoKV和VelmoWD机型; "
                        "牺牲姿态: 所有协作6轴机型; 轴空间插补: 不支持\n\n"
                        "Args:\n"
                        "     method (AvoidSingularityMethod): 规避方式\n"
                        "     enable (bool): true - 打开 | false - 关闭; 锁定4轴时, 打开前4轴须处于零位\n"
                        "     limit (float): 按规避方式: 牺牲姿态: 允许的姿态误差, 范围(0, 2π], 单位弧度; "
                        "锁定4轴: 无参数\n"
                        "     ec (dict): 错误码");
}

void bindVelmoKv5Robot(py::module_& m) {
    // The returned class handle can be dropped, since the module keeps the Python type alive.
    addressedRobotClass<qorvex::VelmoKv5Robot, qorvex::Cobot<5>>(m, "VelmoKv5Robot",
                                                                 "5轴协作机器人, 包括 ZUB17_5/ZUB25_5");
}

void bindVelmoHnProRobot(py::module_& m) {
    addressedRobotClass<qorvex::VelmoHnProRobot, qorvex::Cobot<7>>(m, "VelmoHnProRobot",
                                                                   "7轴协作机器人, 包括 VelmoHN3 Pro / VelmoHN7 Pro");
}

void bindQDX3Robot(py::module_& m) {
    // The base fixes the axis count, three here and four for QDX4Robot; bindQdxRobot leaves
    // localIP out of the signature, so passing it raises TypeError.
    bindQdxRobot<qorvex::QDX3Robot, qorvex::IndustrialRobot<3>>(m, "QDX3Robot", "QDX3轴机型");
}

void bindQDX4Robot(py::module_& m) {
    bindQdxRobot<qorvex::QDX4Robot, qorvex::IndustrialRobot<4>>(m, "QDX4Robot", "QDX4轴机型");
}

}  // namespace pythonBind
