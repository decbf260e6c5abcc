// The robots that hand out a real-time controller, and what the robot gives
// the one its hand-out (RtHandout) makes.

#include "errors/exception_texts.h"
#include "robot/robot_class_common.h"
#include "robot_impl/robot_impl.h"
#include "tanduSDK/exception.h"
#include "tanduSDK/robot_types.h"
#include "udp/data_receiver.h"

namespace qorvex {

std::shared_ptr<BaseRobot::Impl::RtControl> BaseRobot::Impl::rtController(
    const std::function<std::shared_ptr<RtControl>(std::shared_ptr<XService>, XService*, DataReceiver*,
                                                   const std::string&)>& make) {
    if (motionControlMode_ != MotionControlMode::RtCommand) {
        throw ExecutionException(internal::getExceptionStr(0));
    }
    return rtHandout_.get([&] {
        return make(connection_.service(), &connection_.rtService(), &stream_.receiver(),
                    connection_.udpLocalIp(connection_.localIp()));
    });
}

namespace {

template <class Controller>
std::weak_ptr<Controller> handOut(BaseRobot::Impl& impl) {
    const auto kept = impl.rtController(
        [](std::shared_ptr<XService> service, XService* rt, DataReceiver* receiver, const std::string& localIP) {
            return std::make_shared<Controller>(std::move(service), rt, receiver, localIP);
        });
    // Only this robot class creates the kept controller, so it is a Controller.
    return std::static_pointer_cast<Controller>(kept);
}

}  // namespace

template <unsigned short N>
std::weak_ptr<RtMotionControlCobot<N>> Cobot<N>::getRtMotionController() {
    return handOut<RtMotionControlCobot<N>>(*this->impl_);
}

std::weak_ptr<RtMotionControlIndustrial<6>> StandardRobot::getRtMotionController() {
    return handOut<RtMotionControlIndustrial<6>>(*impl_);
}

#define TANDU_INSTANTIATE(N) template std::weak_ptr<RtMotionControlCobot<N>> Cobot<N>::getRtMotionController();
TANDU_COBOT_INSTANCES(TANDU_INSTANTIATE)
#undef TANDU_INSTANTIATE

}  // namespace qorvex
