#pragma once

// The error codes the library itself writes into a std::error_code, named
// after their messages in the error tables. Positive codes are the library's
// own; negative ones are the controller's codes, used where the library
// translates a reply (or a condition it detects itself) into them. Codes the
// controller sends are passed on as they come and need no name here.

namespace qorvex::internal {

// Inline, so that a source file outside namespace internal can take the
// codes alone with `using namespace internal::error_codes;`.
inline namespace error_codes {

// --- the library's own codes --------------------------------------------------------
inline constexpr int kSuccess = 0;
inline constexpr int kUninitialized = 255;           // "uninitialized nor connect"
inline constexpr int kNetworkError = 256;            // "network connection error"
inline constexpr int kResponseUnresolved = 257;      // "response unresolved"
inline constexpr int kParameterExceedLimit = 258;    // "parameter exceed limit"
inline constexpr int kArgumentInvalid = 259;         // "argument invalid"
inline constexpr int kInvalidMatrix = 260;           // "invalid transformation matrix"
inline constexpr int kAxisMismatch = 261;            // "axis mismatch"
inline constexpr int kMotionControlModeError = 262;  // "motion control mode error"
inline constexpr int kTimeout = 263;                 // "timeout"
inline constexpr int kDuplicateOperation = 264;      // "duplicate operation"
inline constexpr int kAccessCheckFailure = 266;      // "access check failure"
inline constexpr int kUnregisteredEvent = 272;       // "unregistered event"
inline constexpr int kCalibrationFrameError = 273;   // "calibration frame error"
inline constexpr int kRtFieldsUnsupported = 513;     // "RT mode fields unsupported"
inline constexpr int kMoveEmptyCache = 768;          // "move empty cache"
inline constexpr int kRobotStopping = 769;           // "robot is stopping"
inline constexpr int kTrajectoriesOverLimit = 770;   // "The number of trajectories over limit"

// --- controller codes the library sets itself ---------------------------------------
inline constexpr int kGeneralFailure = -1;             // "General failure"
inline constexpr int kIkError = -32;                   // "IK error"
inline constexpr int kControlModeUnsupported = -19;    // "control mode (position/force) unsupported operation"
inline constexpr int kInvalidCommandKey = -259;        // "invalid command key"
inline constexpr int kProtocolMismatch = -260;         // "protocol mismatch"
inline constexpr int kFunctionMismatch = -277;         // "funtion not correspond"
inline constexpr int kFalseProjectZip = -278;          // "false project zip"
inline constexpr int kFilePathMissing = -279;          // "file path dose not exist"
inline constexpr int kFileOpenFailed = -280;           // "fail to open file"
inline constexpr int kNotZipFile = -281;               // "file is not zip"
inline constexpr int kFileOversized = -283;            // "file is oversized to transfer"
inline constexpr int kSendDataFailed = -284;           // "failed to send data"
inline constexpr int kSendDataTimeout = -285;          // "send data timeout"
inline constexpr int kInputSimulationOff = -10030;     // "Input simulation mode is off, the signal name not found"
inline constexpr int kSignalBoundAsSystemIo = -14501;  // "The signal is bound as SystemIO"
inline constexpr int kLoadMassExceedLimit = -10141;    // "load mass exceed limit"
inline constexpr int kReadRegisterFailed = -17001;     // "read register failed"
inline constexpr int kWriteRegisterFailed = -17002;    // "write register failed"
inline constexpr int kToolWobjFailure = -50501;        // "tool wobj failure"

}  // namespace error_codes

}  // namespace qorvex::internal
