/*
 * Gives the application the robot's streamed state: updateRobotState() asks the receiver for an
 * update, and getStateData() reads one field by name. Both use the one receiver held by
 * impl_->stream_ and throw RealtimeStateException when it is not ready. Their checks differ:
 * reading needs a connected receiver, updating one that is receiving.
 */
#include <type_traits>

#include "reply/error_codes.h"
#include "robot_impl/robot_impl.h"
#include "tanduSDK/error_code.h"
#include "tanduSDK/exception.h"
#include "tanduSDK/robot.h"
#include "udp/data_receiver.h"

namespace qorvex {

using namespace internal::error_codes;

template <class T>
int BaseRobot::getStateData(const std::string& name, T& data) {
    DataReceiver& receiver = impl_->stream_.receiver();
    if (!receiver.isConnected()) throw RealtimeStateException(internal::makeError(kNetworkError).message());
    // Decided at compile time, so for each T only the chosen call is instantiated.
    if constexpr (std::is_same_v<T, std::vector<double>>) {
        return receiver.getDataAsVector(name, data);
    } else {
        return receiver.readField(name, data);
    }
}

// The template's body is visible only in this file, so other files can link only against the types
// listed here; a new T needs its own line.
template TANDU_API int BaseRobot::getStateData(const std::string&, unsigned char&);
template TANDU_API int BaseRobot::getStateData(const std::string&, std::uint64_t&);
template TANDU_API int BaseRobot::getStateData(const std::string&, double&);
template TANDU_API int BaseRobot::getStateData(const std::string&, std::array<double, 5>&);
template TANDU_API int BaseRobot::getStateData(const std::string&, std::array<double, 6>&);
template TANDU_API int BaseRobot::getStateData(const std::string&, std::array<double, 7>&);
template TANDU_API int BaseRobot::getStateData(const std::string&, std::array<double, 16>&);
template TANDU_API int BaseRobot::getStateData(const std::string&, std::array<bool, 7>&);
template TANDU_API int BaseRobot::getStateData(const std::string&, std::array<bool, 3>&);
template TANDU_API int BaseRobot::getStateData(const std::string&, std::vector<double>&);

unsigned BaseRobot::updateRobotState(std::chrono::nanoseconds timeout) {
    DataReceiver& receiver = impl_->stream_.receiver();
    if (!receiver.isReceiving()) throw RealtimeStateException(receiver.notReceivingText());
    return static_cast<unsigned>(receiver.updateOnce(timeout));
}

void BaseRobot::stopReceiveRobotState() { impl_->stream_.stop(); }

}  // namespace qorvex
