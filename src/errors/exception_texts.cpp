/*
 * Holds the fixed texts for exceptions in a Chinese and an English table, read by row number.
 * getExceptionStr() in src/errors/exception.cpp uses LangIndex to choose a table through
 * ExceptionInfoStr, then its argument to choose the row. The number is the only link between a
 * caller and a text, so a row has to stand for the same case in both tables, and a new text goes
 * at the end of both. The unassigned row 12 keeps its place for that reason: dropping it would
 * move row 13, the robot type mismatch, and the rows after it down by one.
 */
#include "errors/exception_texts.h"

namespace qorvex {
namespace internal {

// Trailing blanks belong to the texts; withDetail() keeps them as the separator.

const ExceptionTexts Exception_CN = {
    "运动控制模式错误, 非实时模式.",                      // 0
    "创建实时控制客户端失败.",                            // 1
    "已开始接收数据",                                     // 2
    "控制器无法设置发送的状态数据.",                      // 3
    "设置控制指令失败 ",                                  // 4
    "UDP socket打开失败.",                                // 5
    "控制器无法发送机器人状态信息.",                      // 6
    "未开始接收数据",                                     // 7
    "超时前未收到机器人状态反馈,请检查网络配置",          // 8
    "接收机器人状态数据错误 ",                            // 9
    "无法收到运动错误反馈",                               // 10
    "tandu最低版本要求",                                  // 11
    "",                                                   // 12: unassigned
    "机器人实例类型与连接的机型不符：",                   // 13
    "本机IPv4地址设置失败，不能为127.0.0.1或机器人地址",  // 14
    "位姿初始化接收6或16个参数",                          // 15
    "加载模型失败 ",                                      // 16
    "Velmo模型库暂不支持的机型",                          // 17
    "已经开始运动, 请勿重复调用",                         // 18
    "未调用开始运动",                                     // 19
    "设置模式错误, 开始运动失败 ",                        // 20
    "开始运动失败 ",                                      // 21
    "停止运动失败 ",                                      // 22
    "工业机型仅支持位置控制",                             // 23
    "起点和终点的臂角格式不一样",                         // 24
    "指令和控制模式不一致",                               // 25
    "发送指令失败",                                       // 26
    "圆弧起点/终点/辅助点重合",                           // 27
    "圆弧路径求解时，三点共线",                           // 28
    "圆弧路径求解时，三点夹角过小",                       // 29
    "圆弧路径求解时，圆弧半径过小失败",                   // 30
    "未初始化",                                           // 31
    "滤波错误,输入数据非正数",                            // 32
    "滤波错误, 需滤波数据无限大",                         // 33
    "实时控制循环正在运行, 请先停止循环",                 // 34
    "实时运动未到达目标即已停止: ",                       // 35
    "状态数据套接字已关闭",                               // 36
    "状态数据流已中断: 未连接控制器, 重新连接后恢复",     // 37
    "状态数据流已丢失: 重新连接后控制器未恢复发送 ",      // 38
};

// Has the same 39 rows as Exception_CN, 0 to 38, in the same order; the wording may differ between
// the two, but not the case a row stands for. Row 37 is written as two string literals with no
// comma between them, which the compiler joins into one text; a comma there would make two rows of
// it and push row 38 to 39. Blanks at the end are set text by text: row 9 ends with one in both
// tables, ready for a detail to follow, while row 5 ends with its full stop.
const ExceptionTexts Exception_EN = {
    "Motion control mode is incorrect.",                                                                     // 0
    "Failed to create RT controller.",                                                                       // 1
    "Client has already start receiving state data",                                                         // 2
    "Controller failed to set output data.",                                                                 // 3
    "Setup control command failed",                                                                          // 4
    "Failed to open UDP socket.",                                                                            // 5
    "Controller failed to publish state data.",                                                              // 6
    "Not start receiving data",                                                                              // 7
    "Have not received status feedback from controller before timeout, please check network configuration",  // 8
    "Failed to receive state data ",                                                                         // 9
    "Failed to receive motion error",                                                                        // 10
    "Minimum required tandu version ",                                                                       // 11
    "",                                                                    // 12: unassigned
    "Robot instance type does not match with the connected robot ",        // 13
    "Local IPv4 address is invalid",                                       // 14
    "Invalid number of elements, should be 6 or 16",                       // 15
    "Load model error.",                                                   // 16
    "VelmoModel library unsupported robot type: ",                         // 17
    "Attempted to start multiple motions!",                                // 18
    "Start move has not been called",                                      // 19
    "Failed start move, set control mode failure ",                        // 20
    "Failed start move ",                                                  // 21
    "Failed to stop move",                                                 // 22
    "Industrial robots only support position control",                     // 23
    "The start posture and the target posture has different psi setting",  // 24
    "Motion command is inconsistent with control mode",                    // 25
    "Cannot send commands ",                                               // 26
    "The start/target/aux point overlaps",                                 // 27
    "Three given points are collinear",                                    // 28
    "The angle among three points is too small",                           // 29
    "The calculated radius is too small",                                  // 30
    "Not initialized",                                                     // 31
    "Lowpass-filter: input data is negative, infinite or NaN",             // 32
    "lowpass-filter: input value to be filtered is infinite NaN.",         // 33
    "The real-time control loop is running; stop it first",                // 34
    "Real-time motion stopped before reaching its target: ",               // 35
    "The state data socket is closed",                                     // 36
    "The state stream is interrupted: the robot is not connected to the controller; it resumes once the robot "
    "connects again",                                                                            // 37
    "The state stream is lost: the controller did not take it up again on the new connection ",  // 38
};

// Indexed by the same language number as ErrorMsg: 0 Chinese, 1 English, 2 Korean. There is no
// Korean table for these texts, so slot 2 points to the English one again, and row 31 reads "Not
// initialized" for both 1 and 2. The slot has to exist because one LangIndex serves both sets of
// tables, and the value 2 would otherwise index past the end. Another language would need a slot
// here and in ErrorMsg, and prefixed() would give it the English words, as it does for each value
// other than 0.
const std::array<const ExceptionTexts*, 3> ExceptionInfoStr = {&Exception_CN, &Exception_EN, &Exception_EN};

}  // namespace internal
}  // namespace qorvex
