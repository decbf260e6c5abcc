/*
 * Adds the BaseCobot class to the Python module: dragging, path recording and replay, the xPanel
 * end interface and switching off collision detection. Methods whose C++ signature already suits
 * Python go through ecAdapter or readingAdapter, given the member pointer as template argument.
 * The others are lambdas or a free function, because they take integers for enums, fix an argument
 * or hand results back in a box object. Each method takes the dict `ec`, through which the error
 * code reaches the caller. bindBaseCobot creates the class once and passes it by reference to the
 * group functions.
 */
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bindings.h"
#include "boxes.h"
#include "lock_release.h"
#include "robot_adapter.h"
#include "robot_holder.h"
#include "strict_values.h"
#include "tanduSDK/robot_types.h"

namespace py = pybind11;
using qorvex::BaseCobot;
using qorvex::DragParameter;
using qorvex::TabroOpt;

namespace pythonBind {

namespace {

// Inclusive limit: a rev_byte of 16 still gets a buffer, 17 does not.
constexpr int kMaxRs485Bytes = 16;

// The received bytes are appended to the box, zeros where nothing came. The
// buffer is sized before the library sees `rev_byte`, so the count is checked
// here: a negative one is the caller's error, and one above the line's limit
// gets no buffer at all (the library refuses it with 258) instead of an
// allocation as large as the caller asked for.
void rs485SendData(BaseCobot& self, int send_byte, int rev_byte, const std::vector<std::uint8_t>& send_data,
                   PyType<std::vector<int>>& rev_data, py::dict ec) {
    // Thrown before the robot is called, so Python sees a ValueError while rev_data and ec are
    // still as the caller left them.
    if (rev_byte < 0) throw py::value_error("rev_byte must not be negative");
    // The vector is zero-filled and its size decides how much is appended later. With rev_byte 4
    // it holds four zeros; with 17 it is empty, yet 17 itself is still passed on, so that the
    // library can report the error.
    std::vector<std::uint8_t> received(rev_byte <= kMaxRs485Bytes ? static_cast<std::size_t>(rev_byte) : 0);
    std::error_code code;
    {
        // The order of these two objects matters: they are destroyed in reverse, so passage ends
        // before release does. The block closes before rev_data and ec are touched, since Python
        // objects may only be used with the interpreter lock held. Nothing inside the block may
        // use ec.
        const LockRelease release;
        const RobotCall passage(self, RobotCall::changing);
        // A refused call never reaches the library. Its reason goes into the same code variable,
        // so the caller finds it in ec like a library error.
        if (passage.refused()) {
            code = passage.refusal();
        } else {
            self.TBRS485SendData(send_byte, rev_byte, send_data, received, code);
        }
    }
    // Runs on failure too: a refused call with rev_byte 4 appends four zeros, so the box grows by
    // the buffer size whatever the outcome and only ec tells whether the bytes are real. Each byte
    // is widened to an int from 0 to 255, and what the box held before stays in front.
    rev_data.content.insert(rev_data.content.end(), received.begin(), received.end());
    writeErrorCode(ec, code);
}

void defDragMethods(py::class_<BaseCobot, qorvex::BaseRobot, RobotHolder<BaseCobot>>& cls) {
    // A lambda is needed because Python passes plain integers: IntEnum takes them and .value gives
    // the enum the library expects. The error code stands before enable_drag_button, as in the
    // library's own signature, so the optional argument can stay last.
    cls.def(
        "enableDrag",
        [](BaseCobot& self, IntEnum<DragParameter::Space> space, IntEnum<DragParameter::Type> type, py::dict ec,
           bool enable_drag_button) {
            callReleased(self, ec, [&](std::error_code& code) {
                self.enableDrag(space.value, type.value, code, enable_drag_button);
            });
        },
        py::arg("space"), py::arg("type"), py::arg("ec"), py::arg("enable_drag_button") = false,
        "打开拖动\n\n"
        "Args:\n"
        "     space (int): 拖动空间, 0 - 轴空间 | 1 - 笛卡尔空间; 轴空间拖动仅支持自由拖拽类型\n"
        "     type (int): 拖动类型, 0 - 仅平移 | 1 - 仅旋转 | 2 - 自由拖拽\n"
        "     ec (dict): 错误码\n"
        "     enable_drag_button (bool): 打开拖动后, 无需按住末端按键即可直接拖动机器人");
    cls.def(
        "disableDrag",
        [](BaseCobot& self, py::dict ec) {
            // The library's second argument is fixed to false here and cannot be set from Python.
            callReleased(self, ec, [&](std::error_code& code) { self.disableDrag(code, false); });
        },
        py::arg("ec"),
        "关闭拖动\n\n"
        "Args:\n"
        "     ec (dict): 错误码");
}

void defPathMethods(py::class_<BaseCobot, qorvex::BaseRobot, RobotHolder<BaseCobot>>& cls) {
    // The py::arg entries pair with the parameters after self by position. pybind11 refuses to
    // compile when their number differs, but it cannot notice two names in the wrong order.
    cls.def("startRecordPath", ecAdapter<&BaseCobot::startRecordPath>(), py::arg("duration"), py::arg("ec"),
            "开始录制路径\n\n"
            "Args:\n"
            "     duration (int): 路径时长, 单位秒, 范围1~1800; 仅用于范围检查, 到时后控制器不会停止录制, "
            "需调用stopRecordPath()停止\n"
            "     ec (dict): 错误码");
    cls.def("stopRecordPath", ecAdapter<&BaseCobot::stopRecordPath>(), py::arg("ec"),
            "停止录制路径; 录制成功(无错误码)后路径数据保存在缓存中\n\n"
            "Args:\n"
            "     ec (dict): 错误码");
    cls.def("cancelRecordPath", ecAdapter<&BaseCobot::cancelRecordPath>(), py::arg("ec"),
            "取消录制, 删除缓存的路径数据\n\n"
            "Args:\n"
            "     ec (dict): 错误码");
    // saveAs follows ec because the order is that of the C++ method, and only a trailing parameter
    // can be left out. Scripts may pass it by keyword, so its spelling is part of the Python
    // interface.
    cls.def("saveRecordPath", ecAdapter<&BaseCobot::saveRecordPath>(), py::arg("name"), py::arg("ec"),
            py::arg("saveAs") = "",
            "保存录制好的路径\n\n"
            "Args:\n"
            "     name (str): 路径名称\n"
            "     ec (dict): 错误码\n"
            "     saveAs (str, optional): 重命名; 已录制且未保存的路径以此名称保存; 没有未保存的路径时, "
            "把已保存的路径name重命名为saveAs");
    cls.def("replayPath", ecAdapter<&BaseCobot::replayPath>(), py::arg("name"), py::arg("rate"), py::arg("ec"),
            "运动指令: 路径回放\n\n"
            "Note:\n"
            "     与其它运动指令相同, 调用moveStart()开始运动队列后机器人才开始运动\n\n"
            "Args:\n"
            "     name (str): 要回放的已保存路径\n"
            "     rate (float): 回放速率, 应小于3.0, 1为录制速度; 大于1时驱动器可能跟不上路径\n"
            "     ec (dict): 错误码");
    // name has no default, so a caller must give one even when removeAll is true.
    cls.def("removePath", ecAdapter<&BaseCobot::removePath>(), py::arg("name"), py::arg("ec"),
            py::arg("removeAll") = false,
            "删除已保存的路径\n\n"
            "Args:\n"
            "     name (str): 要删除的路径; 路径不存在时不置错误码\n"
            "     ec (dict): 错误码\n"
            "     removeAll (bool, optional): 是否删除所有路径, 默认否");
    // The list of names is converted by pybind11/stl.h. Without that include this would still
    // compile, but the call would fail with a TypeError in Python.
    cls.def("queryPathLists", readingAdapter<&BaseCobot::queryPathLists>(), py::arg("ec"),
            "查询所有已保存路径的名称\n\n"
            "Args:\n"
            "     ec (dict): 错误码\n\n"
            "Returns:\n"
            "     List[str]: 路径名称, 没有路径时为空列表");
}

void defPanelMethods(py::class_<BaseCobot, qorvex::BaseRobot, RobotHolder<BaseCobot>>& cls) {
    // The opt integer selects a mode, not a voltage: 2 means 12V and 3 means 24V.
    cls.def(
        "setTabroVout",
        [](BaseCobot& self, IntEnum<TabroOpt::Vout> opt, py::dict ec) {
            callReleased(self, ec, [&](std::error_code& code) { self.setTabroVout(opt.value, code); });
        },
        py::arg("opt"), py::arg("ec"),
        "设置xPanel对外供电模式; 只有部分机型有xPanel, 其它机型返回错误码\n\n"
        "Args:\n"
        "     opt (int): 模式, 0 - 关闭 | 1 - 保持 | 2 - 12V | 3 - 24V\n"
        "     ec (dict): 错误码");
    cls.def(
        "setTabroRS485",
        [](BaseCobot& self, IntEnum<TabroOpt::Vout> opt, bool if_rs485, py::dict ec) {
            callReleased(self, ec, [&](std::error_code& code) { self.setTabroRS485(opt.value, if_rs485, code); });
        },
        py::arg("opt"), py::arg("if_rs485"), py::arg("ec"),
        "设置xPanel对外供电模式和RS485通信; 只有部分机型有xPanel\n\n"
        "Args:\n"
        "     opt (int): 模式, 0 - 关闭 | 1 - 保持 | 2 - 12V | 3 - 24V\n"
        "     if_rs485 (bool): RS485通信, true - 打开 | false - 关闭\n"
        "     ec (dict): 错误码");
    // data_array is a box rather than a list because pybind11/stl.h converts a Python list into a
    // temporary C++ vector, and what the library writes there would never get back to the caller.
    cls.def(
        "TBRWModbusRTUReg",
        [](BaseCobot& self, int slave_addr, int fun_cmd, int reg_addr, const std::string& data_type, int num,
           PyType<std::vector<int>>& data_array, bool if_crc_reverse, py::dict ec) {
            // The box content serves both ways: it holds the data to send for the writing function
            // codes and receives the data for the reading ones. The lambda must therefore work on
            // `values`, the vector it is handed, and not reach for data_array itself while the
            // call runs.
            callReleasedInto(self, ec, data_array.content, [&](std::vector<int>& values, std::error_code& code) {
                self.TBRWModbusRTUReg(slave_addr, fun_cmd, reg_addr, data_type, num, values, if_crc_reverse, code);
            });
        },
        py::arg("slave_addr"), py::arg("fun_cmd"), py::arg("reg_addr"), py::arg("data_type"), py::arg("num"),
        py::arg("data_array"), py::arg("if_crc_reverse"), py::arg("ec"),
        "通过xPanel末端接口读写Modbus寄存器\n\n"
        "Args:\n"
        "     slave_addr (int): 设备地址, 0~65535\n"
        "     fun_cmd (int): 功能码, 0x03, 0x04, 0x06 或 0x10\n"
        "     reg_addr (int): 寄存器地址, 0~65535\n"
        "     data_type (str): \"int32\", \"int16\", \"uint32\", \"uint16\" 之一\n"
        "     num (int): 数据个数\n"
        "     data_array (PyTypeVectorInt): 发送或接收的数据; 功能码0x06时只用第一个元素且忽略num, "
        "其它功能码时长度须与num一致\n"
        "     if_crc_reverse (bool): 是否交换CRC高低字节; 通常为false, 少数厂商的末端工具需要交换\n"
        "     ec (dict): 错误码");
    cls.def(
        "TBRWModbusRTUCoil",
        [](BaseCobot& self, int slave_addr, int fun_cmd, int coil_addr, int num, PyType<std::vector<bool>>& data_array,
           bool if_crc_reverse, py::dict ec) {
            // Coils need a box type of their own: std::vector<bool> is a packed specialisation
            // whose elements cannot be bound to bool&, so the int vector used for registers cannot
            // stand in for it.
            callReleasedInto(self, ec, data_array.content, [&](std::vector<bool>& states, std::error_code& code) {
                self.TBRWModbusRTUCoil(slave_addr, fun_cmd, coil_addr, num, states, if_crc_reverse, code);
            });
        },
        py::arg("slave_addr"), py::arg("fun_cmd"), py::arg("coil_addr"), py::arg("num"), py::arg("data_array"),
        py::arg("if_crc_reverse"), py::arg("ec"),
        "通过xPanel末端接口读写Modbus线圈或离散输入\n\n"
        "Args:\n"
        "     slave_addr (int): 设备地址, 0~65535\n"
        "     fun_cmd (int): 功能码, 0x01, 0x02, 0x05 或 0x0F\n"
        "     coil_addr (int): 线圈或离散输入地址, 0~65535\n"
        "     num (int): 线圈个数\n"
        "     data_array (PyTypeVectorBool): 发送或接收的状态; 功能码0x05时只用第一个元素且忽略num, "
        "其它功能码时长度须与num一致\n"
        "     if_crc_reverse (bool): 同TBRWModbusRTUReg\n"
        "     ec (dict): 错误码");
    // A free function can be bound as a method because pybind11 passes the instance as its first
    // parameter, here `self`. The py::arg names therefore start at send_byte.
    cls.def("TBRS485SendData", &rs485SendData, py::arg("send_byte"), py::arg("rev_byte"), py::arg("send_data"),
            py::arg("rev_data"), py::arg("ec"),
            "通过xPanel末端接口直接发送RTU协议裸数据\n\n"
            "Args:\n"
            "     send_byte (int): 发送字节数, 0~16\n"
            "     rev_byte (int): 接收字节数, 0~16\n"
            "     send_data (List[int]): 要发送的字节, 个数为send_byte\n"
            "     rev_data (PyTypeVectorInt): 接收到的字节追加在末尾\n"
            "     ec (dict): 错误码");
    cls.def("getKeypadState", readingAdapter<&BaseCobot::getKeypadState>(), py::arg("ec"),
            "读取末端按键状态; 没有末端按键的机型返回错误码\n\n"
            "Args:\n"
            "     ec (dict): 错误码\n\n"
            "Returns:\n"
            "     KeyPadState: 末端按键状态, 按键编号见控制器使用手册中的末端把手图示");
}

}  // namespace

// BaseRobot must be registered first, because pybind11 fails at import when a base class is
// unknown. The multiple_inheritance tag makes pybind11 adjust pointers between the bases: as a
// second base, the BaseCobot part does not start at the address of the whole object. The class
// type, holder included, must match the one in the parameters of the group functions.
void bindBaseCobot(py::module_& m) {
    // No constructor: BaseCobot is the second base of the Cobot_N classes.
    py::class_<BaseCobot, qorvex::BaseRobot, RobotHolder<BaseCobot>> cls(m, "BaseCobot", py::multiple_inheritance());
    defDragMethods(cls);
    defPathMethods(cls);
    defPanelMethods(cls);
    cls.def("disableCollisionDetection", ecAdapter<&BaseCobot::disableCollisionDetection>(), py::arg("ec"),
            "关闭碰撞检测\n\n"
            "Args:\n"
            "     ec (dict): 错误码");
}

}  // namespace pythonBind
