/*
 * Holds the SDK's error messages in Chinese, English and Korean as rows of one constant table and
 * derives from it the arrays that lookups read. column() pulls one language out of the rows,
 * giving msg_cn, msg_en and msg_kr, which ErrorMsg lists by language number. codeIndex() gathers
 * the rows' codes into CodeToIndex, sorted for the binary search in errorMessage(). A lookup goes
 * from code to row through CodeToIndex, then from language and row to text through ErrorMsg, so
 * both sides must number the rows alike. The arrays are constant, so threads can read them without
 * a lock.
 */
#include "errors/error_messages.h"

namespace qorvex {
namespace internal {

namespace {

// One message as typed into kRows: a code with its text in three languages. Keeping the languages
// side by side means that adding or moving a row shifts them all together. The rows are filled by
// position and the three texts share one type, so swapping two fields here, or two texts within a
// row, still compiles but shows the wrong language. The row number is not stored; it is the
// position in kRows.
struct ErrorRow {
    // Matched exactly, sign included. 0 is success and the failures lie on both sides of it. The
    // rows need not follow code order: -10079 in row 73 comes after -28711 in row 72, and
    // codeIndex() does the sorting.
    int code;
    // Text for language 0, the value LangIndex starts with, so this column is the one shown until
    // another language is set.
    const char* cn;
    // Text for language 1. Different codes may share a text, as -35 and -36 do, so a text does not
    // identify its code.
    const char* en;
    // Text for language 2. A row needs all three texts: one left out at the end would still
    // compile but leave a null pointer here, and ApiErrorCategory::message() builds a std::string
    // from what it finds.
    const char* kr;
};

// One row per message, numbered from 0. A code listed twice keeps its first
// row (-14501: rows 56 and 76).
constexpr ErrorRow kRows[] = {
    {0, "操作成功完成", "success", "작업 성공적으로 완료됨"},  // 0
    {-1, "发生错误", "General failure", "에러 발생"},          // 1
    {-3, "机器人处于急停状态，请恢复", "The robot is in EStop state, please recover.",
     "로봇 비상 정지 상태, 복구 필요"},  // 2
    {-16, "当前模式(自动/手动)下不允许该操作，请切换到另一模式",
     "The operation is not allowed under current mode (auto/manual), please switch to the other.",
     "현재 모드 (자동/수동)에서 해당 작업 불가, 다른 모드로 전환 필요"},  // 3
    {-17, "当前电机电源状态下不支持该操作", "motor power state unsupported operation",
     "현재 모터 전원 상태에서 해당 작업 불가"},                                                                    // 4
    {-18, "当前任务空间下不支持该操作", "task_space unsupported operation", "현재 작업 공간에서 해당 작업 불가"},  // 5
    {-19, "该操作不允许在当前控制模式(位置/力控)下执行", "control mode (position/force) unsupported operation",
     "현재 제어 모드 (위치/힘 제어)에서 해당 작업 불가"},  // 6
    {-20, "机器人运动中，不支持该操作", "robot state (moving) unsupported operation",
     "로봇 운동 중 해당 작업 불가"},                                                             // 7
    {-32, "计算逆解错误", "IK error", "역기구학 계산 오류"},                                     // 8
    {-33, "计算逆解错误(奇异点)", "IK error (singularity)", "역기구학 계산 오류 (특이점)"},      // 9
    {-34, "计算逆解错误(超出限位)", "IK error (over limit)", "역기구학 계산 오류 (한계 초과)"},  // 10
    {-35, "计算逆解错误(超出工作空间)", "IK error (out of working space)",
     "역기구학 계산 오류 (작업 공간 초과)"},  // 11
    {-36, "计算逆解错误(超出工作空间)", "IK error (out of working space)",
     "역기구학 계산 오류 (작업 공간 초과)"},                                                                       // 12
    {-37, "计算逆解错误(步长过大)", "IK error (too large step)", "역기구학 계산 오류 (스텝 과대)"},                // 13
    {-38, "计算逆解错误(轴配置数据)", "IK error (joint configure data)", "역기구학 계산 오류 (축 구성 데이터)"},   // 14
    {-39, "计算逆解错误(输入数据)", "IK error (input data)", "역기구학 계산 오류 (입력 데이터)"},                  // 15
    {-40, "计算逆解错误(接近奇异点)", "IK error (near singularity)", "역기구학 계산 오류 (특이점 근접)"},          // 16
    {-41, "计算逆解错误(算法失败)", "IK error (algorithm failure)", "역기구학 계산 오류 (알고리즘 실패)"},         // 17
    {-257, "协议解析错误", "Protocol parsing error", "프로토콜 해석 오류"},                                        // 18
    {-258, "无效的数据名称", "invalid data key", "유효하지 않은 데이터 키"},                                       // 19
    {-259, "未找到匹配的指令名称", "invalid command key", "일치하는 명령어 이름 없음"},                            // 20
    {-260, "数据值错误, 可能是通信协议不匹配", "protocol mismatch", "데이터 값 오류, 통신 프로토콜 불일치 가능"},  // 21
    {-272, "无效的数据名称(查询)", "invalid data key (get method)", "유효하지 않은 데이터 키 (조회)"},             // 22
    {-273, "数据不可读", "data unreadable", "데이터 읽기 불가"},                                                   // 23
    {-277, "文件传输前后功能码不对应", "funtion not correspond", "파일 전송 전후 기능 코드 불일치"},               // 24
    {-278, "工程文件压缩包错误-需包含.mod和.xml文件", "false project zip",
     "프로젝트 파일 압축 파일 오류 - .mod 및 .xml 파일 필요"},                                            // 25
    {-279, "文件路径不存在", "file path dose not exist", "파일 경로 없음"},                               // 26
    {-280, "无法打开文件", "fail to open file", "파일 열기 실패"},                                        // 27
    {-281, "输入文件不为zip文件", "file is not zip", "입력 파일이 zip 파일 아님"},                        // 28
    {-283, "文件大小超出可传输大小", "file is oversized to transfer", "파일 크기 전송 가능 크기 초과"},   // 29
    {-284, "文件数据发送失败", "failed to send data", "파일 데이터 전송 실패"},                           // 30
    {-285, "文件数据发送超时", "send data timeout", "파일 데이터 전송 시간 초과"},                        // 31
    {-288, "数据不可写", "data non-writable", "데이터 쓰기 불가"},                                        // 32
    {-289, "设置数据失败(合并JSON)", "set data failed (merge json)", "데이터 설정 실패 (JSON 병합)"},     // 33
    {-290, "设置数据失败", "set data failed", "데이터 설정 실패"},                                        // 34
    {-304, "监听数据失败", "monitor data failed", "데이터 모니터링 실패"},                                // 35
    {-305, "监听数据失败(重复监听)", "monitor data failed (duplicated)", "데이터 모니터링 실패 (중복)"},  // 36
    {-320, "指令未完成", "unfinished command", "명령 미완료"},                                            // 37
    {-337, "录制的路径过短", "recorded path is too short", "기록된 경로가 너무 짧음"},                    // 38
    {-338, "录制的路径中有点位超出关节角度限位", "recorded path has points exceed joint angle limit",
     "기록된 경로에 관절 각도 한계 초과 포인트 있음"},  // 39
    {-339, "录制的路径中有点位超出关节速度限制", "recorded path has points exceed joint velocity limit",
     "기록된 경로에 관절 속도 한계 초과 포인트 있음"},  // 40
    {-340, "路径开始时机器人不处于空闲状态", "the path does not start from idle state",
     "경로 시작 시 로봇이 대기 상태 아님"},  // 41
    {-341, "路径结束时机器人不处于空闲状态", "the path does not end with idle state",
     "경로 종료 시 로봇이 대기 상태 아님"},                                                                     // 42
    {-342, "电机未上电，无法保存路径", "motor power off, cannot save path", "모터 전원 꺼짐, 경로 저장 불가"},  // 43
    {-352, "路径缓存为空", "empty path cache", "경로 캐시 비어 있음"},                                          // 44
    {-353, "保存路径失败(序列化)", "save path failed (serialisation)", "경로 저장 실패 (직렬화)"},              // 45
    {-513, "切换模式失败", "switch mode failed", "모드 전환 실패"},                                             // 46
    {-514, "切换电机上下电状态失败", "switch motor power failed", "모터 전원 전환 실패"},                       // 47
    {-515, "切换拖动失败", "switch drag failed", "드래그 모드 전환 실패"},                                      // 48
    {-516, "切换导轨拖动失败", "switch rail drag failed", "레일 드래그 모드 전환 실패"},                        // 49
    {-10005, "不在机械零点位置", "Not at mechanical zero position", "기계 원점 위치 아님"},                     // 50
    {-10030, "未打开仿真模式或信号不存在", "Input simulation mode is off, the signal name not found",
     "시뮬레이션 모드 꺼짐 또는 신호 없음"},  // 51
    {-10040, "开启拖动失败，请设置正确的负载并检查拖动配置",
     "Start drag failed, please set correct load, check drg configuration",
     "드래그 시작 실패, 올바른 로드 설정 및 드래그 구성 확인 필요"},  // 52
    {-10051, "软限位数值超出机械关节限位", "Soft limit value exceeds mechanical joint limit",
     "소프트 리미트 값 기계적 관절 한계 초과"},                                                                // 53
    {-10065, "NTP时间同步失败", "Sync NTP failed", "NTP 시간 동기화 실패"},                                    // 54
    {-10101, "无效的IP地址", "Invalid IP address", "유효하지 않은 IP 주소"},                                   // 55
    {-14501, "已绑定为系统IO", "The signal is bound as SystemIO", "시스템 IO로 바인딩됨"},                     // 56
    {-14510, "信号不存在", "The signal doesn't exist", "신호 없음"},                                           // 57
    {-14511, "绑定DI失败", "bind di failed", "DI 바인딩 실패"},                                                // 58
    {-14512, "绑定DO失败", "bind do failed", "DO 바인딩 실패"},                                                // 59
    {-14536, "绑定寄存器失败", "bind register failed", "레지스터 바인딩 실패"},                                // 60
    {-18080, "多工位预约功能未开启", "Multi-desk reservation function is off", "다중 작업대 예약 기능 꺼짐"},  // 61
    {-18081, "工位ID不存在", "Desk ID doesn't exist", "작업대 ID 없음"},                                       // 62
    {-28672, "实时模式网络错误", "RT mode network error", "실시간 모드 네트워크 오류"},                        // 63
    {-28688, "切换到实时模式失败", "switch to RT mode failed", "실시간 모드 전환 실패"},                       // 64
    {-28689, "实时模式不支持该频率", "RT mode unsupported frequency", "실시간 모드 지원되지 않는 주파수"},     // 65
    {-28705, "实时模式已开始运动", "RT mode already started moving", "실시간 모드 이미 운동 시작됨"},          // 66
    {-28706, "实时模式下无法执行该请求", "RT mode request impossible", "실시간 모드 요청 실행 불가"},          // 67
    {-28707, "实时模式起始位置处于奇异点", "RT mode start at singularity", "실시간 모드 시작 위치가 특이점"},  // 68
    {-28708, "实时模式参数无效", "RT mode invalid arguments", "실시간 모드 파라미터 무효"},                    // 69
    {-28709, "实时模式发生碰撞", "RT mode collision occurred", "실시간 모드 충돌 발생"},                       // 70
    {-28710, "实时模式急停被按下", "RT mode EStop is pressed", "실시간 모드 비상 정지 버튼 눌림"},             // 71
    {-28711, "实时模式请求被拒绝", "RT mode general_reject", "실시간 모드 요청 거부"},                         // 72
    {-10079, "力控模块处于错误状态", "Force control module is in error state", "힘 제어 모듈 오류 상태"},      // 73
    {-10141, "负载质量超过了机器人额定负载", "load mass exceed limit", "로드 질량 로봇 정격 로드 초과"},       // 74
    {-14010, "IO或寄存器已绑定为系统IO", "IO or register is bind as systemIO",
     "IO 또는 레지스터가 시스템 IO로 바인딩됨"},  // 75
    {-14501, "未找到DO信号，或该信号已定义为系统IO", "DO signal not found, or it's defined as a SystemIO",
     "DO 신호 없음 또는 시스템 IO로 정의됨"},  // 76
    {-17001, "读寄存器错误,寄存器不存在或数据类型不符", "read register failed",
     "레지스터 읽기 오류, 레지스터 없음 또는 데이터 타입 불일치"},  // 77
    {-17002, "写寄存器错误,寄存器不存在或数据类型不符", "write register failed",
     "레지스터 쓰기 오류, 레지스터 없음 또는 데이터 타입 불일치"},  // 78
    {-17320, "已运行QL程序，请调用moveReset()复位", "Have run QL program, call moveReset() to reset",
     "QL 프로그램 실행됨, moveReset() 호출로 리셋 필요"},  // 79
    {-17407, "使用导轨前请先关闭安全区域", "Disable safety area before using rail",
     "레일 사용 전 안전 영역 비활성화 필요"},                                                               // 80
    {-41400, "存在未完成的力控指令", "Has unfinished force control commands", "미완료 힘 제어 명령 있음"},  // 81
    {-41419, "工具长度超出限制", "The length of tool exceeds limitation", "도구 길이 제한 초과"},           // 82
    {-41420, "力控模型错误，开启力控失败", "Force control model error, failed start force control",
     "힘 제어 모델 오류, 힘 제어 시작 실패"},  // 83
    {-41421, "未处于力控模式，无法停止", "Not in force control mode, cannot stop",
     "힘 제어 모드 아님, 정지 불가"},                                              // 84
    {-41422, "恢复力控失败", "Resume force control failed", "힘 제어 재개 실패"},  // 85
    {-41425, "未处于阻抗控制模式，或正在执行搜索运动", "Not in impedance control mode, or is doing searching motion",
     "임피던스 제어 모드 아님 또는 탐색 운동 중"},  // 86
    {-41426, "未处于阻抗控制模式，或正在执行搜索运动", "Not in impedance control mode, or is doing searching motion",
     "임피던스 제어 모드 아님 또는 탐색 운동 중"},  // 87
    {-41427, "未处于阻抗控制模式，或未设置叠加运动", "Not in impedance control mode, or hasn't setup overlay motion",
     "임피던스 제어 모드 아님 또는 오버레이 운동 미설정"},  // 88
    {-41428, "未处于阻抗控制模式，或叠加运动未开始", "Not in impedance control mode, or overlay motion isn't started",
     "임피던스 제어 모드 아님 또는 오버레이 운동 미시작"},  // 89
    {-41429, "未处于阻抗控制模式，或叠加运动未暂停", "Not in impedance control mode, or overlay motion isn't paused",
     "임피던스 제어 모드 아님 또는 오버레이 운동 일시 정지 상태 아님"},  // 90
    {-41430, "不支持的阻抗控制类型或力控坐标系", "Unsupported impedance control type or force control frame",
     "지원되지 않는 임피던스 제어 타입 또는 힘 제어 좌표계"},  // 91
    {-41431, "未处于关节力控模式或未初始化", "not joint force control mode or uninitialized",
     "관절 힘 제어 모드 아님 또는 초기화 안 됨"},  // 92
    {-41432, "未处于笛卡尔力控模式或未初始化", "not cartesian force control mode or uninitialised",
     "직교 좌표 힘 제어 모드 아님 또는 초기화 안 됨"},  // 93
    {-41433, "未处于笛卡尔力控模式或未初始化", "not cartesian force control mode or uninitialised",
     "직교 좌표 힘 제어 모드 아님 또는 초기화 안 됨"},                                                  // 94
    {-41434, "关节期望力超出限制", "Joint desired force exceed limitation", "관절 목표 힘 제한 초과"},  // 95
    {-41435, "期望力超出限制", "Desired force exceed limitation", "목표 힘 제한 초과"},                 // 96
    {-41442, "软限位未开启", "Soft limit is disabled", "소프트 리미트 비활성화됨"},                     // 97
    {-41444, "刚度值设置不合理，或当前状态下无法设置刚度",
     "given stiffness value are inappropriate, or in the state cannot set stiffness",
     "강성 값 부적절 또는 현재 상태에서 강성 설정 불가"},                                                    // 98
    {-41448, "初始化时电机未上电", "Motor power is off during initialization", "초기화 중 모터 전원 꺼짐"},  // 99
    {-41449, "初始化失败", "Failed during initialization ", "초기화 중 실패"},                               // 100
    {-41457, "已执行力控停止，需要重新开启", "Has run fc stop, need restart",
     "힘 제어 정지 실행됨, 재시작 필요"},  // 101
    {-41459, "力控模式下不允许该操作", "The operation is not allowed in force control mode",
     "힘 제어 모드에서 해당 작업 불가"},                                                                     // 102
    {-50000, "转弯区已取消", "move zone canceled", "운동 존 취소됨"},                                        // 103
    {-50001, "运动处于错误状态", "move error state", "운동 오류 상태"},                                      // 104
    {-50002, "运动目标点不可达", "move target unreachable", "운동 목표점 도달 불가"},                        // 105
    {-50003, "相邻两个目标点过近", "adjacent points", "인접한 두 타겟 포인트가 너무 가까움"},                // 106
    {-50004, "圆弧起点与终点过近", "move circle close start target", "원호 시작점과 목표점이 너무 가까움"},  // 107
    {-50005, "圆弧起点与辅助点过近", "move circle close start aux", "원호 시작점과 보조점이 너무 가까움"},   // 108
    {-50006, "圆弧辅助点与终点过近", "move circle close aux target", "원호 보조점과 목표점이 너무 가까움"},  // 109
    {-50007, "圆弧点位过近", "move circle close points", "원호 포인트가 너무 가까움"},                       // 110
    {-50008, "圆弧三点共线", "move circle points in line", "원호 세 점이 일직선상에 있음"},                  // 111
    {-50009, "圆弧半径过小", "move circle narrow radius", "원호 반경이 너무 작음"},                          // 112
    {-50010, "圆弧无效", "move circle invalid", "원호 무효"},                                                // 113
    {-50019, "运动轨迹规划失败", "move trajectory failure", "운동 궤적 생성 실패"},                          // 114
    {-50021, "无法解析运动的轴配置数据", "move conf-data unresolved", "운동 축 구성 데이터 해석 불가"},      // 115
    {-50027, "路径长度小于转弯区半径", "The length of path is shorter than the radius of zone",
     "경로 길이가 존 반경보다 짧음"},  // 116
    {-50033, "已开启锁轴，但目标关节角度不一致", "Lock axis is enabled, but the target joint angle isn't consistent",
     "축 잠금 활성화됨, 목표 관절 각도 불일치"},  // 117
    {-50034, "开启锁轴时或五轴机型下目标点不可达",
     "The target is unreachable when lock-axis is enabled, or for 5-axis model",
     "축 잠금 활성화 시 또는 5축 모델에서 목표점 도달 불가"},                               // 118
    {-50101, "关节运动目标不可达", "move joints unreachable", "관절 운동 목표 도달 불가"},  // 119
    {-50102, "奇异点", "singularity", "특이점"},                                            // 120
    {-50103, "轴配置数据错误", "wrong conf-data", "축 구성 데이터 오류"},                   // 121
    {-50104, "超出力矩限制", "exceed torque limit", "토크 한계 초과"},                      // 122
    {-50112, "给定的位姿无效", "the given posture is invalid", "주어진 자세 무효"},         // 123
    {-50113, "位姿偏差超出限制", "Posture deviation exceed limit", "자세 편차 한계 초과"},  // 124
    {-50114, "前瞻规划中关节目标不可达", "move joints lookahead unreachable",
     "선행 계획 중 관절 목표 도달 불가"},                       // 125
    {-50115, "经过奇异点", "Pass singularity", "특이점 통과"},  // 126
    {-50118, "计算得到的目标位姿与给定位姿不一致", "The calculated target posture is different from the given one",
     "계산된 목표 자세가 주어진 자세와 다름"},  // 127
    {-50120, "奇异规避模式下无法求得目标点", "Cannot get a target in singularity avoid mode",
     "특이점 회피 모드에서 목표점 산출 불가"},  // 128
    {-50121, "奇异规避模式下无法求得目标点", "Cannot get a target in singularity avoid mode",
     "특이점 회피 모드에서 목표점 산출 불가"},                                                            // 129
    {-50201, "路径中存在奇异点", "singularity in path", "경로에 특이점 있음"},                            // 130
    {-50204, "采样点不足", "sampling shortage", "샘플링 부족"},                                           // 131
    {-50205, "相邻指令之间不连续", "There's a gap between adjacent commands", "인접 명령 간 간격 있음"},  // 132
    {-50206, "计算错误", "calculate error", "계산 오류"},                                                 // 133
    {-50208, "内部轨迹错误", "internal trajectory error", "내부 궤적 오류"},                              // 134
    {-50401, "发生碰撞", "collided", "충돌 발생"},                                                        // 135
    {-50501, "工具工件坐标系设置失败，可能由于工具或工件不存在", "tool wobj failure",
     "도구 및 작업물 좌표계 설정 실패, 도구 또는 작업물 없음 가능"},                           // 136
    {-50512, "轴数不匹配", "axes number mismatch", "축 수 불일치"},                            // 137
    {-50513, "运动速率无效", "move invalid rate", "운동 속도 비율 무효"},                      // 138
    {-50514, "运动步长无效", "move invalid step", "운동 스텝 무효"},                           // 139
    {-50515, "运动坐标系无效", "move invalid coordinate", "운동 좌표계 무효"},                 // 140
    {-50516, "运动序号无效", "move invalid index", "운동 인덱스 무효"},                        // 141
    {-50518, "已处于目标位置", "move already at target", "이미 목표 위치에 있음"},             // 142
    {-50519, "运动目标点无效", "move invalid target", "운동 목표점 무효"},                     // 143
    {-50525, "关节已锁定", "move joint locked", "관절 잠김"},                                  // 144
    {-50800, "摆焊参数超出范围", "weave parameters out of range", "위빙 파라미터 범위 초과"},  // 145
    {-50801, "摆焊不支持关节空间轨迹和纯旋转轨迹", "weave does not support joint space and pure rotation trajectory",
     "위빙은 관절 공간 궤적 및 순수 회전 궤적 미지원"},                                                          // 146
    {-50802, "摆焊不支持在导轨上摆动", "weave does not support weaving on rail", "위빙은 레일 위 위빙 미지원"},  // 147
    {-50804, "激光跟踪偏移量超出允许的最大偏移值", "laser tracking offset exceeds the maximum allowed offset value",
     "레이저 추적 오프셋이 허용 최대 오프셋 값 초과"},             // 148
    {-60005, "未找到工程", "project not found", "프로젝트 없음"},  // 149
    {-60014, "控制器处于错误状态，无法开始运动", "Controller is in error state, cannot start move",
     "컨트롤러 오류 상태, 운동 시작 불가"},                          // 150
    {-60200, "负载数值无效", "Invalid load value", "로드 값 무효"},  // 151
    {-60511, "未找到路径", "Path not found", "경로 없음"},           // 152
    {-60611, "正在保存诊断数据，请稍候", "Is saving diagnosis data, please wait",
     "진단 데이터 저장 중, 잠시 대기 필요"},  // 153
    {-60702, "切换到奇异规避模式失败(4轴不为零)", "switch to avoid singularity mode failed (4th axis is not zero)",
     "특이점 회피 모드 전환 실패 (4축이 0이 아님)"},                                                             // 154
    {-60704, "不满足腕部规避方法的条件", "Failed to meet the wrist method condition", "손목 방식 조건 불충족"},  // 155
    {-60706, "不满足关节空间插补的条件", "Failed to meet the joint space interpolation condition",
     "관절 공간 보간 조건 불충족"},                                                                         // 156
    {-60903, "运动参数错误", "move parameter error", "운동 파라미터 오류"},                                 // 157
    {-67700, "起弧失败", "Arc on failed", "아크 시작 실패"},                                                // 158
    {-67701, "焊接过程中发生错误", "Error occur while welding", "용접 중 오류 발생"},                       // 159
    {-67702, "收弧失败", "Arc off failed", "아크 종료 실패"},                                               // 160
    {-67703, "断弧", "Arc broke", "아크 끊김"},                                                             // 161
    {-67704, "焊接过程中运动错误", "motion error during welding", "용접 중 운동 오류"},                     // 162
    {-67705, "转弯区内无法回退", "cannot go back in turning zone", "코너 구간에서 후진 불가"},              // 163
    {-67706, "焊接过程中发生错误", "error occur while welding", "용접 중 오류 발생"},                       // 164
    {-67707, "未在焊接", "Not welding", "용접 중 아님"},                                                    // 165
    {-67708, "连接激光传感器失败", "Failed to connect laser sensor device", "레이저 센서 장치 연결 실패"},  // 166
    {-67709, "指定名称的激光传感器不存在", "The laser sensor device with the specified name does not exist",
     "지정된 이름의 레이저 센서 장치 없음"},  // 167
    {-67710, "指定名称的激光传感器未连接", "The laser sensor device with the specified name does not connected",
     "지정된 이름의 레이저 센서 장치 연결 안 됨"},  // 168
    {-67711, "与激光传感器通信失败", "Failed to communicate with laser sensor device",
     "레이저 센서 장치 통신 실패"},                                                                           // 169
    {-67712, "激光跟踪/寻位已停止", "Laser track/search stop", "레이저 추적/탐색 정지"},                      // 170
    {-67713, "自适应摆焊运行错误", "Weave adaptive run error", "적응형 위빙 실행 오류"},                      // 171
    {-67714, "激光寻位计算错误", "Laser search calculation error", "레이저 탐색 계산 오류"},                  // 172
    {-70001, "焊接指令格式错误", "welding command format wrong", "용접 명령 형식 오류"},                      // 173
    {-70002, "焊接指令未配对", "welding command unmatched", "용접 명령 짝이 맞지 않음"},                      // 174
    {-70003, "指令嵌套", "Nested command", "명령 중첩"},                                                      // 175
    {-70004, "指令应位于焊接段内", "Command should be inside arc block", "명령은 아크 블록 안에 있어야 함"},  // 176
    {-70005, "焊接Arc或Weave指令未配对", "welding Arc or Weave command unmatched",
     "용접 Arc 또는 Weave 명령 짝이 맞지 않음"},                                                                 // 177
    {-70006, "焊接内置指令未配对", "welding built in command unmatched", "용접 내장 명령 짝이 맞지 않음"},       // 178
    {-70007, "ArcOff指令未配对", "single ArcOff command", "짝 없는 ArcOff 명령"},                                // 179
    {-70008, "WeaveOff指令未配对", "single WeaveOff command", "짝 없는 WeaveOff 명령"},                          // 180
    {-70009, "焊接段内存在move指令", "move command inside arc command", "아크 명령 안에 move 명령 있음"},        // 181
    {-70010, "wmove指令位于焊接段之外", "wmove command outside arc command", "아크 명령 밖에 wmove 명령 있음"},  // 182
    {-70011, "焊接指令嵌套", "arc command nested", "아크 명령 중첩"},                                            // 183
    {-70012, "参数不存在", "parameter does not exist", "파라미터 없음"},                                         // 184
    {-70013, "arcon指令之前没有move指令", "arcon command is not preceded by a move command",
     "arcon 명령 앞에 move 명령 없음"},  // 185
    {-70014, "arcoff指令之前没有wmove指令", "arcoff command is not preceded by a wmove command",
     "arcoff 명령 앞에 wmove 명령 없음"},                                               // 186
    {-70015, "参数不是字符串", "parameter is not a string", "파라미터가 문자열 아님"},  // 187
    {-70017, "电弧跟踪指令位于摆焊指令之外", "arc tracking command outside weave command",
     "아크 추적 명령이 위빙 명령 밖에 있음"},  // 188
    {-70018, "电弧跟踪不能与seg同时使用", "arc tracking cannot use with seg",
     "아크 추적은 seg와 함께 사용 불가"},  // 189
    {-70019, "电弧跟踪仅支持三角摆和正弦摆", "arc tracking only supports triangular and sin weaving",
     "아크 추적은 삼각 및 사인 위빙만 지원"},                                                           // 190
    {-70020, "LaserTrackOff指令未配对", "single LaserTrackOff command", "짝 없는 LaserTrackOff 명령"},  // 191
    {255, "未初始化连接机器人", "uninitialized nor connect", "로봇 연결 초기화 안 됨"},                 // 192
    {256, "网络连接错误", "network connection error", "네트워크 연결 오류"},                            // 193
    {257, "无法解析机器人消息, 可能由于SDK版本与控制器版本不匹配", "response unresolved",
     "로봇 메시지 해석 불가, SDK 버전과 컨트롤러 버전 불일치 가능"},                                 // 194
    {258, "参数错误,数值超出范围", "parameter exceed limit", "파라미터 오류, 값 범위 초과"},         // 195
    {259, "参数错误,参数类型或个数错误", "argument invalid", "파라미터 오류, 타입 또는 개수 오류"},  // 196
    {260, "不是合法的变换矩阵", "invalid transformation matrix", "유효한 변환 행렬 아님"},           // 197
    {261, "数组元素个数与机器人轴数不符", "axis mismatch", "배열 요소 개수 로봇 축 수 불일치"},      // 198
    {262, "运动控制模式错误,请切换到正确的模式", "motion control mode error",
     "운동 제어 모드 오류, 올바른 모드로 전환 필요"},  // 199
    {263, "超时前未收到机器人回复, 可能由于网络通信问题", "timeout",
     "시간 초과 전 로봇 응답 없음, 네트워크 통신 문제 가능"},  // 200
    {264, "重复操作", "duplicate operation", "중복 작업"},     // 201
    {265, "通过UDP端口接收数据失败，请检查网络及防火墙配置", "network udp socket",
     "UDP 포트 데이터 수신 실패, 네트워크 및 방화벽 설정 확인 필요"},                                          // 202
    {266, "访问检查失败", "access check failure", "접근 검사 실패"},                                           // 203
    {272, "事件未监听", "unregistered event", "이벤트 미등록"},                                                // 204
    {273, "点位距离过近，坐标系标定失败", "calibration frame error", "포인트 간격 과근접, 좌표계 교정 실패"},  // 205
    {512, "IP地址或端口设置错误, 或端口被占用", "RT mode ip address port invalid",
     "IP 주소 또는 포트 설정 오류, 또는 포트 사용 중"},  // 206
    {513, "设置了不支持的字段, 或总长度超出限制", "RT mode fields unsupported",
     "지원되지 않는 필드 설정 또는 총 길이 제한 초과"},                                                          // 207
    {768, "没有可执行的运动指令", "move empty cache", "실행 가능 운동 명령 없음"},                               // 208
    {769, "机器人停止中或当前状态无法暂停", "robot is stopping", "로봇 정지 중 또는 현재 상태 일시 정지 불가"},  // 209
    {770, "采样的轨迹个数超出限制", "The number of trajectories over limit", "샘플링 궤적 개수 제한 초과"},      // 210
};

// Dividing the size of the table by that of one row gives the number of rows, 211. column() and
// codeIndex() both loop up to kErrorRowCount without looking at the table's own length, so with a
// longer table the last rows would never be copied or indexed, and with a shorter one the loops
// would run past its end. Adding a row therefore means raising kErrorRowCount too, and
// kErrorCodeCount as well if the code is new.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == kErrorRowCount, "the message table has a fixed row count");

// Copies one language of the table into an array indexed by row. The argument is a pointer to a
// data member, so a single function serves the three languages: column(&ErrorRow::en) puts
// "success" at index 0 and "IK error" at index 8. Row numbers stay as they are, which lets one row
// found through CodeToIndex be used with whichever language is wanted.
constexpr ErrorTexts column(const char* ErrorRow::*language) {
    // The braces are needed: before C++20 a constexpr function may not define a variable without
    // initialising it.
    ErrorTexts texts{};
    // The expression .*language reads the chosen member of this row. A duplicate code is not
    // skipped here, so rows 56 and 76 both keep their texts; leaving one out would shift the rows
    // after it away from the numbers stored in CodeToIndex.
    for (std::size_t row = 0; row < kErrorRowCount; ++row) texts[row] = kRows[row].*language;
    // Only pointers are copied. They point to string literals, which last as long as the program,
    // so the array can be returned by value.
    return texts;
}

// The rows' codes in order, a code listed twice with its first row only.
constexpr std::array<CodeRow, kErrorCodeCount> codeIndex() {
    // Starts as all {0, 0}, which looks just like the real entry of code 0 in row 0. The contents
    // thus cannot tell a used slot from a free one; only size can.
    std::array<CodeRow, kErrorCodeCount> index{};
    // Number of entries filled so far. Before each round, index[0] to index[size - 1] hold
    // distinct codes in rising order. With 211 rows and one repeated code it ends at 210.
    std::size_t size = 0;
    // An insertion sort, one row at a time. Going from the lowest row up is what makes the first
    // row of a repeated code win, since that row is already in the index when the later one
    // arrives.
    for (std::size_t row = 0; row < kErrorRowCount; ++row) {
        // The first rounds show the pattern: code 0 goes to slot 0, then -1 goes in front of it,
        // then -3 in front of both. The falling codes at the head of the table are thus each
        // inserted at the front.
        const int code = kRows[row].code;
        // Begins behind the last entry and walks down past the greater codes. For row 73, code
        // -10079, it starts at 73 and stops at 18, because index[17] holds -10101 and the 55
        // entries above it are greater. A code greater than all others, such as 255 in row 192,
        // does not move and is appended.
        std::size_t at = size;
        while (at > 0 && index[at - 1].code > code) --at;
        // The walk stops at the first entry that is not greater, and the codes are distinct and
        // ordered, so an equal code can only sit right below at. For row 76 that entry is {-14501,
        // 56}, and the row is left out. This has to come before the capacity check: a repeated
        // code needs no slot and must not count as one too many when the index is already full.
        if (at > 0 && index[at - 1].code == code) continue;
        // More codes than kErrorCodeCount: not a constant expression.
        if (size == kErrorCodeCount) throw "kErrorCodeCount counts fewer codes than the table holds";
        // Makes room by moving the greater entries up one slot, starting at the top. Going upwards
        // instead would overwrite each entry before it was copied and fill the rest with the one
        // at at. The first write goes to index[size], which exists because the check above has
        // ruled out a full index. When at equals size nothing moves.
        for (std::size_t moved = size; moved > at; --moved) index[moved] = index[moved - 1];
        // The cast is required, since braces do not allow a std::size_t variable to be narrowed to
        // the int in CodeRow. Row numbers end at 210, so the value is kept.
        index[at] = {code, static_cast<int>(row)};
        // Counted only for a row that was inserted, so after row 76 size trails the row number by
        // one: row 192 lands in slot 191 and the last row, 210, in slot 209.
        ++size;
    }
    // Reaching a throw keeps the call from being a constant expression, and as CodeToIndex is
    // constexpr, the build then stops. Were kErrorCodeCount 211, size would end at 210 and the
    // last slot would stay {0, 0} behind code 770. That would break the rising order which
    // std::lower_bound in errorMessage() relies on.
    if (size != kErrorCodeCount) throw "kErrorCodeCount counts more codes than the table holds";
    // At this point each slot is filled. The result starts with {-70020, 191}, has {-1, 1} and {0,
    // 0} in slots 189 and 190, and ends with {770, 210}.
    return index;
}

}  // namespace

// A const at namespace scope is by itself visible only in its own source file; the extern
// declaration in the header is what lets other files link to it. The same holds for the four
// definitions below. The initialiser is a constant expression, so the array is ready before
// constructors of static objects run, and they may already ask for messages.
const ErrorTexts msg_cn = column(&ErrorRow::cn);
// Row 1 must stay the entry for -1, here "General failure": errorMessage() falls back to that
// fixed row number when a code is not found. Asking for code 5, for example, stops the search at
// 255, which is not equal, and so gives row 1.
const ErrorTexts msg_en = column(&ErrorRow::en);
// If column() ever stopped being usable in a constant expression, these three plain const arrays
// would still compile but would be filled during start-up instead, in an order that is not fixed
// between source files. Keep it constexpr for that reason.
const ErrorTexts msg_kr = column(&ErrorRow::kr);
// The position is the language number: 0 Chinese, 1 English, 2 Korean. errorMessage() indexes this
// array without a range check, so its language argument must be one of these three. Pointers are
// enough, as the tables live as long as the program. With language 1 and code -14501 the lookup
// gives row 56, "The signal is bound as SystemIO", and not the text of row 76.
const std::array<const ErrorTexts*, 3> ErrorMsg = {&msg_cn, &msg_en, &msg_kr};
// Being constexpr, unlike the arrays above, forces codeIndex() to run while compiling; that is
// what turns its two throws into build errors. It also means there is no constructor to wait for
// at start-up and no destructor to run at exit. The index is rebuilt from kRows with each build,
// so a new code is entered in kRows alone and never here.
constexpr std::array<CodeRow, kErrorCodeCount> CodeToIndex = codeIndex();

}  // namespace internal
}  // namespace qorvex
