/*
 * Exposes force control for five, six and seven axes as Python classes around PyForceControl<N>.
 * bindForceControl creates a class, fills it through three helpers and then adds forceControl() to
 * the matching robot class, so the robots must already be registered. Most methods are library
 * members wrapped by heldEcAdapter, which applies them to the object held by the wrapper;
 * getEndTorque is written by hand because it fills four lists. The docs describe an order of use:
 * fcInit(), fcStart(), then motion or overlays, and fcStop() at the end.
 */
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <string>
#include <vector>

#include "bindings.h"
#include "boxes.h"
#include "handed_out_method.h"
#include "held_adapter.h"
#include "py_force_control.h"

namespace py = pybind11;
using qorvex::BaseForceControl;
using qorvex::FrameType;

namespace pythonBind {

namespace {

using VectorBox = PyType<std::vector<double>>;

// K is deduced from the array, so one template serves both the per-axis readings and the three
// Cartesian values. The box is changed in place, which is how the caller sees the result; its
// former content and length are dropped, so a box of any size may be passed in.
template <std::size_t K>
void replaceContent(VectorBox& box, const std::array<double, K>& values) {
    box.content.assign(values.begin(), values.end());
}

// Lifecycle, impedance settings and overlays, common to every axis count.
template <class Wrapper, class Class>
void defSettings(Class& cls) {
    // The member belongs to BaseForceControl, which does not depend on the axis count, while
    // Wrapper selects the class whose held object receives the call. This lets the same list of
    // definitions be instantiated for each N.
    cls.def("fcInit", heldEcAdapter<Wrapper, &BaseForceControl::fcInit>(), py::arg("frame_type"), py::arg("ec"),
            "力控初始化\n\n"
            "Args:\n"
            "    frame_type (FrameType): 力控坐标系, 支持world/wobj/tool/base/flange\n"
            "    ec (dict): 错误码");
    // Order matters for motion: commands that were appended but had not begun to move before this
    // call are run after it, under force control.
    cls.def("fcStart", heldEcAdapter<Wrapper, &BaseForceControl::fcStart>(), py::arg("ec"),
            "开始力控,需在调用 fcInit() 后执行\n\n"
            "Note:\n"
            "    如需在力控模式下执行运动指令, 请在 fcStart() 之后下发; "
            "fcStart() 之前用 moveAppend() 下发且未开始运动的指令, 在 fcStart() 之后执行\n\n"
            "Args:\n"
            "    ec (dict): 错误码输出");
    cls.def("fcStop", heldEcAdapter<Wrapper, &BaseForceControl::fcStop>(), py::arg("ec"),
            "停止力控\n\n"
            "Args:\n"
            "    ec (dict): 错误码输出");
    cls.def("setControlType", heldEcAdapter<Wrapper, &BaseForceControl::setControlType>(), py::arg("type"),
            py::arg("ec"),
            "设置阻抗控制类型\n\n"
            "Args:\n"
            "    type (int): 0 关节阻抗, 1 笛卡尔阻抗\n"
            "    ec (dict): 错误码输出");
    // Documented for use after fcStart(), unlike the stiffness settings, which need just fcInit().
    cls.def("setLoad", heldEcAdapter<Wrapper, &BaseForceControl::setLoad>(), py::arg("load"), py::arg("ec"),
            "设置力控模块使用的负载信息,需在调用 fcStart() 后调用\n\n"
            "Args:\n"
            "    load (Load): 力控使用的负载\n"
            "    ec (dict): 错误码输出");
    cls.def("setCartesianStiffness", heldEcAdapter<Wrapper, &BaseForceControl::setCartesianStiffness>(),
            py::arg("stiffness"), py::arg("ec"),
            "设置笛卡尔阻抗刚度。需在调用 fcInit() 后调用生效\n\n"
            "Note:\n"
            "    各机型的最大值不同, 参见控制器手册 SetCartCtrlStiffVec 指令\n\n"
            "Args:\n"
            "    stiffness (list[float]): X, Y, Z 方向力刚度 N/m, 绕 X, Y, Z 力矩刚度 Nm/rad\n"
            "    ec (dict): 错误码输出");
    // The docs state an upper limit that is applied without an error: a stiffness of 6 is set as
    // 4.
    cls.def("setCartesianNullspaceStiffness",
            heldEcAdapter<Wrapper, &BaseForceControl::setCartesianNullspaceStiffness>(), py::arg("stiffness"),
            py::arg("ec"),
            "设置笛卡尔零空间阻抗刚度。需在调用 fcInit() 后调用生效\n\n"
            "Args:\n"
            "    stiffness (float): 范围 [0, 4] Nm/rad, 大于 4 时按 4 设置\n"
            "    ec (dict): 错误码输出");
    cls.def("setCartesianDesiredForce", heldEcAdapter<Wrapper, &BaseForceControl::setCartesianDesiredForce>(),
            py::arg("value"), py::arg("ec"),
            "设置笛卡尔期望力/力矩。需在调用 fcStart() 后调用\n\n"
            "Args:\n"
            "    value (list[float]): X, Y, Z 方向期望力 [-60, 60] N, 绕 X, Y, Z 期望力矩 [-10, 10] Nm\n"
            "    ec (dict): 错误码输出");
    // Takes effect between setControlType(1) and startOverlay(). A full sequence is fcInit(),
    // setControlType(1), setSineOverlay(), fcStart(), startOverlay().
    cls.def("setSineOverlay", heldEcAdapter<Wrapper, &BaseForceControl::setSineOverlay>(), py::arg("line_dir"),
            py::arg("amplify"), py::arg("frequency"), py::arg("phase"), py::arg("bias"), py::arg("ec"),
            "设置绕单轴旋转的正弦搜索运动\n\n"
            "Note:\n"
            "    在 setControlType(1) 之后、startOverlay() 之前设置生效; "
            "幅值和频率的上限因机型而异, 参见控制器手册 SetSineOverlay 指令\n\n"
            "Args:\n"
            "    line_dir (int): 0 X, 1 Y, 2 Z\n"
            "    amplify (float): 幅值, Nm\n"
            "    frequency (float): 频率, Hz\n"
            "    phase (float): 相位 [0, PI] rad\n"
            "    bias (float): 偏置 [0, 10] Nm\n"
            "    ec (dict): 错误码输出");
    // The plane picks the two axes that amplitude and frequency one and two refer to, so plane 1
    // means X and Z. The angle is a difference between the two motions, not an absolute phase as
    // in setSineOverlay().
    cls.def("setLissajousOverlay", heldEcAdapter<Wrapper, &BaseForceControl::setLissajousOverlay>(), py::arg("plane"),
            py::arg("amplify_one"), py::arg("frequency_one"), py::arg("amplify_two"), py::arg("frequency_two"),
            py::arg("phase_diff"), py::arg("ec"),
            "设置平面内的莉萨如搜索运动\n\n"
            "Note:\n"
            "    在 setControlType(1) 之后、startOverlay() 之前设置生效\n\n"
            "Args:\n"
            "    plane (int): 0 XY, 1 XZ, 2 YZ\n"
            "    amplify_one (float): 幅值 [0, 20] Nm\n"
            "    frequency_one (float): 频率 [0, 5] Hz\n"
            "    amplify_two (float): 幅值 [0, 20] Nm\n"
            "    frequency_two (float): 频率 [0, 5] Hz\n"
            "    phase_diff (float): 相位差 [0, PI] rad\n"
            "    ec (dict): 错误码输出");
    // Starts whatever was set before: if both a sine and a Lissajous motion were set, the result
    // is their sum. Set them first, as they are documented to take effect only before this call.
    cls.def("startOverlay", heldEcAdapter<Wrapper, &BaseForceControl::startOverlay>(), py::arg("ec"),
            "开启搜索运动。需在调用 fcStart() 后调用生效\n\n"
            "Note:\n"
            "    搜索运动为之前设置的正弦或莉萨如搜索运动的叠加\n\n"
            "Args:\n"
            "    ec (dict): 错误码输出");
    cls.def("stopOverlay", heldEcAdapter<Wrapper, &BaseForceControl::stopOverlay>(), py::arg("ec"),
            "停止搜索运动\n\n"
            "Args:\n"
            "    ec (dict): 错误码输出");
    // Pausing is undone by restartOverlay(), which is documented to work only after a pause; it
    // does not replace startOverlay().
    cls.def("pauseOverlay", heldEcAdapter<Wrapper, &BaseForceControl::pauseOverlay>(), py::arg("ec"),
            "暂停搜索运动。需在调用 startOverlay() 后调用生效\n\n"
            "Args:\n"
            "    ec (dict): 错误码输出");
    cls.def("restartOverlay", heldEcAdapter<Wrapper, &BaseForceControl::restartOverlay>(), py::arg("ec"),
            "重新开启暂停的搜索运动。需在调用 pauseOverlay() 后调用生效\n\n"
            "Args:\n"
            "    ec (dict): 错误码输出");
}

// Stop conditions, the monitor and the end-torque reading.
template <class Wrapper, class Class>
void defConditionsAndLimits(Class& cls) {
    // Shared tail of the three condition docstrings, so the meaning of isInside is written once.
    // By that text, with X limits of -10 and 10 N, a force of 12 N ends the wait if isInside is
    // true, and a force of 3 N ends it if isInside is false.
    constexpr const char* kConditionNote =
        "    isInside (bool): true 超出范围时停止等待, false 满足范围时停止等待\n"
        "    timeout (float): 超时时间 [1, 600] s\n"
        "    ec (dict): 错误码输出";
    // Sets the condition without waiting; waitCondition() activates it. The joined docstring is a
    // temporary, which pybind11 copies during this call.
    cls.def("setForceCondition", heldEcAdapter<Wrapper, &BaseForceControl::setForceCondition>(), py::arg("range"),
            py::arg("isInside"), py::arg("timeout"), py::arg("ec"),
            (std::string("设置与接触力有关的终止条件\n\n"
                         "Args:\n"
                         "    range (list[float]): { X_min, X_max, Y_min, Y_max, Z_min, Z_max } N; "
                         "下限为负表示负方向最大力, 上限为负表示负方向最小力\n") +
             kConditionNote)
                .c_str());
    cls.def("setTorqueCondition", heldEcAdapter<Wrapper, &BaseForceControl::setTorqueCondition>(), py::arg("range"),
            py::arg("isInside"), py::arg("timeout"), py::arg("ec"),
            (std::string("设置与接触力矩有关的终止条件\n\n"
                         "Args:\n"
                         "    range (list[float]): { X_min, X_max, Y_min, Y_max, Z_min, Z_max } Nm\n") +
             kConditionNote)
                .c_str());
    // The box is measured in supervising_frame, which is itself given relative to the reference
    // frame set by setToolset(). Changing the toolset reference therefore moves the box as well.
    cls.def("setPoseBoxCondition", heldEcAdapter<Wrapper, &BaseForceControl::setPoseBoxCondition>(),
            py::arg("supervising_frame"), py::arg("box"), py::arg("isInside"), py::arg("timeout"), py::arg("ec"),
            (std::string("设置与接触位置有关的终止条件\n\n"
                         "Args:\n"
                         "    supervising_frame (Frame): 长方体所在坐标系, 相对于外部工件坐标系 "
                         "(setToolset() 设置的参考坐标系 Toolset.ref)\n"
                         "    box (list[float]): { X_start, X_end, Y_start, Y_end, Z_start, Z_end } m\n") +
             kConditionNote)
                .c_str());
    // By the documented rule, a shortest timeout of 2.4 s rounds up to 3 and gives a wait of at
    // most 8 s, while 598 s would give 603 and is cut to 600.
    cls.def("waitCondition", heldEcAdapter<Wrapper, &BaseForceControl::waitCondition>(), py::arg("ec"),
            "激活前序设置的终止条件并等待,直到满足这些条件或者超时\n\n"
            "Note:\n"
            "    等待在库中进行, Ctrl-C (KeyboardInterrupt) 要到等待结束才生效: 条件满足, 或者超时 — "
            "所设终止条件中最短的超时时间 (向上取整到秒) 再加 5 s, 未设条件时 600 s, 最长 600 s\n\n"
            "Args:\n"
            "    ec (dict): 错误码输出");
    // Passing false does not remove protection; it returns the thresholds to their defaults, so
    // user limits need fcMonitor(true) to take effect.
    cls.def("fcMonitor", heldEcAdapter<Wrapper, &BaseForceControl::fcMonitor>(), py::arg("enable"), py::arg("ec"),
            "启动/关闭力控模块保护监控\n\n"
            "Note:\n"
            "    之前设置的监控参数在 fcMonitor(true) 后生效, 直到关闭监控; "
            "关闭后保护阈值恢复默认值 (仍有保护, 不再使用用户设置的值)\n\n"
            "Args:\n"
            "    enable (bool): true 打开, false 关闭\n"
            "    ec (dict): 错误码输出");
    cls.def("setCartesianMaxVel", heldEcAdapter<Wrapper, &BaseForceControl::setCartesianMaxVel>(), py::arg("velocity"),
            py::arg("ec"),
            "设置力控模式下,机械臂末端相对基坐标系的最大速度\n\n"
            "Args:\n"
            "    velocity (list[float]): X, Y, Z m/s, A, B, C rad/s, 均 >= 0\n"
            "    ec (dict): 错误码输出");
    // Written as a lambda because the library fills fixed-size arrays, while Python passes
    // resizable boxes. The result comes back through those four arguments and not as a return
    // value.
    cls.def(
        "getEndTorque",
        [](Wrapper& self, FrameType ref_type, VectorBox& joint_torque_measured, VectorBox& external_torque_measured,
           VectorBox& cart_torque, VectorBox& cart_force, py::dict ec) {
            // Locals while the lock is released; the boxes always get N, N, 3
            // and 3 values, zeros where a failed reading wrote nothing.
            typename Wrapper::Joints joints{}, external{};
            // Both arrays have the same type, as do the two joint arrays, so the compiler would
            // not notice a swap. Keep torque before force here, in the library call and in the
            // copies below.
            std::array<double, 3> torque{}, force{};
            self.run(
                ec,
                [&](auto& held, std::error_code& code) {
                    held.getEndTorque(ref_type, joints, external, torque, force, code);
                },
                RobotCall::reading);
            // The copies wait until run() has returned, because the boxes are objects that Python
            // code can also reach. For seven axes the boxes end up with 7, 7, 3 and 3 values.
            replaceContent(joint_torque_measured, joints);
            replaceContent(external_torque_measured, external);
            replaceContent(cart_torque, torque);
            replaceContent(cart_force, force);
        },
        py::arg("ref_type"), py::arg("joint_torque_measured"), py::arg("external_torque_measured"),
        py::arg("cart_torque"), py::arg("cart_force"), py::arg("ec"),
        "获取当前力矩信息\n\n"
        "Args:\n"
        "    ref_type (FrameType): 力矩相对的参考系: world 世界坐标系, flange 法兰, tool TCP\n"
        "    joint_torque_measured (List[float]): 力传感器测得的各轴力矩, Nm\n"
        "    external_torque_measured (List[float]): 控制器根据模型和测量值计算的各轴外力矩, Nm\n"
        "    cart_torque (List[float]): 绕 X, Y, Z 的力矩, Nm\n"
        "    cart_force (List[float]): 沿 X, Y, Z 的力, N\n"
        "    ec (dict): 错误码输出");
}

// The settings whose lists follow the axis count.
template <class Wrapper, class Class>
void defJointSettings(Class& cls) {
    using Held = typename Wrapper::Held;
    // Named through Held rather than BaseForceControl, because the list length follows the axis
    // count and each N has its own version of the method.
    cls.def("setJointStiffness", heldEcAdapter<Wrapper, &Held::setJointStiffness>(), py::arg("stiffness"),
            py::arg("ec"),
            "设置关节阻抗刚度。fcInit()之后调用生效\n\n"
            "Args:\n"
            "    stiffness (list[float]): 各轴刚度\n"
            "    ec (dict): 错误码输出");
    // Documented for use after fcStart(), whereas setJointStiffness() takes effect once fcInit()
    // has been called.
    cls.def("setJointDesiredTorque", heldEcAdapter<Wrapper, &Held::setJointDesiredTorque>(), py::arg("torque"),
            py::arg("ec"),
            "设置关节期望力矩。fcStart()之后可调用\n\n"
            "Args:\n"
            "    torque (list[float]): 各轴期望力矩 [-30, 30] Nm\n"
            "    ec (dict): 错误码输出");
    cls.def("setJointMaxVel", heldEcAdapter<Wrapper, &Held::setJointMaxVel>(), py::arg("velocity"), py::arg("ec"),
            "设置力控模式下的轴最大速度\n\n"
            "Args:\n"
            "    velocity (list[float]): 各轴最大速度 rad/s, 均 >= 0\n"
            "    ec (dict): 错误码输出");
    cls.def("setJointMaxMomentum", heldEcAdapter<Wrapper, &Held::setJointMaxMomentum>(), py::arg("momentum"),
            py::arg("ec"),
            "设置力控模式下轴最大动量\n\n"
            "Args:\n"
            "    momentum (list[float]): 各轴最大动量 N·s, 均 >= 0\n"
            "    ec (dict): 错误码输出");
    cls.def("setJointMaxEnergy", heldEcAdapter<Wrapper, &Held::setJointMaxEnergy>(), py::arg("energy"), py::arg("ec"),
            "设置力控模式下轴最大动能\n\n"
            "Args:\n"
            "    energy (list[float]): 各轴最大动能 N·rad/s, 均 >= 0\n"
            "    ec (dict): 错误码输出");
}

template <unsigned short N>
void bindForceControl(py::module_& m, const char* name) {
    using Wrapper = PyForceControl<N>;
    // No holder is given, so pybind11 uses its default unique pointer, unlike the robot classes
    // with their RobotHolder.
    py::class_<Wrapper> cls(m, name, (std::string("用于在python中使用力控类") + kGateNote).c_str());
    // The robot by reference: None then matches no definition (TypeError)
    // instead of arriving as a null robot.
    cls.def(py::init([](typename Wrapper::Robot& robot) { return forceControlOf<N>(robot); }));
    // Bound directly rather than through heldEcAdapter, so it takes no ec dict.
    cls.def("reset", &Wrapper::reset);
    defSettings<Wrapper>(cls);
    defConditionsAndLimits<Wrapper>(cls);
    defJointSettings<Wrapper>(cls);

    // Runs after the class above exists, so that pybind11 can convert the returned wrapper. Both
    // this method and the constructor use forceControlOf, so PyForceControl6(robot) and
    // robot.forceControl() obtain their wrapper in the same way.
    defHandOut<typename Wrapper::Robot>(
        "forceControl", [](typename Wrapper::Robot& self) { return forceControlOf<N>(self); },
        "力控指令类\n\n"
        "Returns:\n"
        "     ForceControl_T: 力控指令类对象");
}

}  // namespace

// The axis counts match those registered by bindCobots, which must run first. A further count
// would need its Cobot class registered there as well as a line here.
void bindForceControls(py::module_& m) {
    bindForceControl<5>(m, "PyForceControl5");
    bindForceControl<6>(m, "PyForceControl6");
    bindForceControl<7>(m, "PyForceControl7");
}

}  // namespace pythonBind
