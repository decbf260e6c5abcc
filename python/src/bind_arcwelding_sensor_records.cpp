/*
 * Registers the calibration, laser sensor, arc tracking and anticollision records as Python
 * classes whose attributes read and write the C++ members directly. recordClass opens a class and
 * the chained def_readwrite calls add its fields; trackParamClass does the same for the two
 * tracking directions, whose fields mostly coincide. The ranges, units and defaults live in the
 * doc strings only: assigning an attribute stores whatever converts to the member's type. Both
 * bind functions run once per interpreter, because pybind11 throws when a C++ type is registered a
 * second time.
 */
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "arcwelding_fields.h"
#include "arcwelding_records.h"
#include "tanduSDK/arc_welding.h"

namespace py = pybind11;
using AW = qorvex::ArcWelding;

namespace pythonBind {

namespace {

// The two tracking directions share their four gains; only the texts of the
// first two name the direction.
struct GainDocs {
    // The callers fill this struct by position, pid text first. Both members have the same type,
    // so swapped texts would still compile and end up on the wrong attributes.
    const char* pid;
    const char* currBiasOffset;
};

// Record may be either direction's struct: the template needs no common base, only members with
// these four names. A renamed member in one struct therefore shows up as a compile error here.
template <class Record>
py::class_<Record> trackParamClass(py::module_& m, const char* name, const char* doc, const GainDocs& docs) {
    // The chain returns the class object, so a caller can go on adding fields that just one
    // direction has.
    return recordClass<Record>(m, name, doc)
        .def_readwrite("pid", &Record::pid, docs.pid, kFieldPolicy)
        .def_readwrite("curr_bias_offset", &Record::curr_bias_offset, docs.currBiasOffset, kFieldPolicy)
        .def_readwrite("min_compensation", &Record::min_compensation,
                       "最小补偿量：单次补偿最小值，控制量小于该值不予补偿 单位 mm 范围[1,10] 默认 0.01", kFieldPolicy)
        .def_readwrite("max_compensation", &Record::max_compensation,
                       "最大补偿量：单次补偿最大值 单位 mm 范围[1,10] 默认 0.4", kFieldPolicy);
}

}  // namespace

void bindCalibrationRecords(py::module_& m) {
    using Handeye = AW::HandeyeData;
    // mode tells which form of the result counts: true means xyz_abc, false means rotMatrix with
    // transVector. Setting one form does not update the other. rotMatrix is row-major, so for a
    // 3x3 rotation the element in row 1, column 2 (counted from 0) is at index 3 * 1 + 2 = 5.
    recordClass<Handeye>(m, "HandeyeData", "手眼标定结果")
        .def_readwrite("name", &Handeye::name, "手眼标定结果文件号", kFieldPolicy)
        .def_readwrite("mode", &Handeye::mode, "标定结果形式 true:xyz_abc false:RT矩阵", kFieldPolicy)
        .def_readwrite("xyz_abc", &Handeye::xyz_abc, "笛卡尔空间位姿形式 单位：mm rad", kFieldPolicy)
        .def_readwrite("rotMatrix", &Handeye::rotMatrix, "旋转矩阵的行优先向量", kFieldPolicy)
        .def_readwrite("transVector", &Handeye::transVector, "平移向量", kFieldPolicy);

    using Point = AW::CalibrationResult;
    // One record pairs the robot's and the camera's coordinates of the same point, with id as its
    // number.
    recordClass<Point>(m, "CalibrationResult", "自动标定点位结果")
        .def_readwrite("id", &Point::id, "点位序号", kFieldPolicy)
        .def_readwrite("p_robot", &Point::p_robot, "机器人坐标", kFieldPolicy)
        .def_readwrite("p_laser", &Point::p_laser, "相机坐标", kFieldPolicy);
}

void bindTrackingRecords(py::module_& m) {
    using Sensor = AW::LaserSensorCfg;
    // defArcWeldingRecords registers LaserSensorType just before it calls this function, so the
    // enum already has its Python name when these fields are bound.
    recordClass<Sensor>(m, "LaserSensorCfg", "激光传感器配置信息设置")
        .def_readwrite("name", &Sensor::name, "设备名", kFieldPolicy)
        .def_readwrite("ip", &Sensor::ip, "IP地址", kFieldPolicy)
        .def_readwrite("port", &Sensor::port, "端口号", kFieldPolicy)
        .def_readwrite("type", &Sensor::type, "激光器厂家类别（目前支持：创想CRNT、明图SMART_IMAGE、英莱INTELLIGENT）",
                       kFieldPolicy)
        .def_readwrite("overtime", &Sensor::overtime, "连接超时时间设置 单位：ms 范围：1-100000", kFieldPolicy)
        .def_readwrite("communication_cycle", &Sensor::communication_cycle,
                       "控制器和激光跟踪器通信周期 单位：ms 范围：1-10000", kFieldPolicy);

    // The left-right direction has no fields beyond the shared ones, so the returned class is
    // dropped.
    trackParamClass<AW::LrTrackParam>(m, "LrTrackParam", "电弧跟踪左右跟踪参数",
                                      {"比例增益：调节左右跟踪的快慢 范围[0,10] 默认 5",
                                       "电流偏差系数：补偿正常摆动时左右电流固有偏差 范围[0,10] 默认 5"});

    using Ud = AW::UdTrackParam;
    // The up-down direction continues the returned chain with its reference current: a fixed
    // base_current, or one sampled over the two periods that follow.
    trackParamClass<Ud>(m, "UdTrackParam", "电弧跟踪上下跟踪参数",
                        {"比例增益：调节上下跟踪的快慢 范围[0,10] 默认 5",
                         "电流偏差系数：补偿正常摆动时上下电流固有偏差 范围[0,10] 默认 5"})
        .def_readwrite("base_current", &Ud::base_current,
                       "基准电流值：当“ 基准电流方法” 为“ 定值” 时才需要设置该参数 单位:A 范围[0, 1000] 默认 0",
                       kFieldPolicy)
        .def_readwrite("sampling_start_period", &Ud::sampling_start_period,
                       "自适应上下基准电流开始采样周期 范围[3,50] 默认 5", kFieldPolicy)
        .def_readwrite("sampling_duration_period", &Ud::sampling_duration_period,
                       "自适应上下基准电流持续采样周期 范围[1,50] 默认1", kFieldPolicy);

    using Arc = AW::ArcTrackParam;
    // Comes after the two direction classes so that the signatures pybind11 writes for ud_param
    // and lr_param can show their Python names. The two enable flags are separate from the
    // parameters: filling in ud_param does not switch tracking on.
    recordClass<Arc>(m, "ArcTrackParam", "电弧跟踪参数设置")
        .def_readwrite("name", &Arc::name, "文件号", kFieldPolicy)
        .def_readwrite("annotation", &Arc::annotation, "文件号注释", kFieldPolicy)
        .def_readwrite("delay_time", &Arc::delay_time, "延迟时间：电流采样和传输时间的延迟 单位 ms 范围[3,50] 默认 30",
                       kFieldPolicy)
        .def_readwrite("cycle", &Arc::cycle, "开始周期", kFieldPolicy)
        .def_readwrite("lr_enable", &Arc::lr_enable, "是否开启左右跟踪，默认关闭false", kFieldPolicy)
        .def_readwrite("ud_enable", &Arc::ud_enable, "是否开启上下跟踪，默认关闭false", kFieldPolicy)
        .def_readwrite("ud_param", &Arc::ud_param, "上下跟踪参数", kFieldPolicy)
        .def_readwrite("lr_param", &Arc::lr_param, "左右跟踪参数", kFieldPolicy);

    using Opt = AW::ArcSetOpt;
    // distance counts from the start or the end of the next path, as ref_start says. By the
    // field's text, 150 mm on a 100 mm path puts the change at the path's end point.
    recordClass<Opt>(m, "ArcSetOpt", "焊接参数调整选项")
        .def_readwrite("arc_data", &Opt::arc_data, "焊接参数名称, 非空时代表需要调整焊接参数", kFieldPolicy)
        .def_readwrite("ref_start", &Opt::ref_start,
                       "true - 相对下一条路径起点执行焊接参数修改 | false - 相对下一条路径终点", kFieldPolicy)
        .def_readwrite("distance", &Opt::distance,
                       "焊接参数在路径上开始发生变化的位置, 单位毫米。注：如果比路径长，则调整发生在路径的端点；"
                       "对于有转弯区的情形，调整发生在转弯区中点",
                       kFieldPolicy);

    using Collision = AW::AnticollisionState;
    // enable and block are independent flags: block masks the signal for a while and goes back to
    // false when that time is over.
    recordClass<Collision>(m, "AnticollisionState", "防撞器状态")
        .def_readwrite("signal", &Collision::signal, "DI信号名称", kFieldPolicy)
        .def_readwrite("enable", &Collision::enable, "打开/关闭", kFieldPolicy)
        .def_readwrite("block", &Collision::block, "屏蔽开关,开启屏蔽置true，屏蔽时间结束后置false", kFieldPolicy)
        .def_readwrite("countdown", &Collision::countdown, "倒计时", kFieldPolicy);
}

}  // namespace pythonBind
