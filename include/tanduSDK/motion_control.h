#pragma once

#include <memory>

#include "tanduSDK/base.h"
#include "tanduSDK/export.h"

namespace qorvex {

class XService;

/// Common base of the robot's motion controllers. It only keeps the robot's
/// command channel alive for as long as the controller lives.
class TANDU_API BaseMotionControl : public Base<BaseMotionControl> {
public:
    /// Keeps `service`, the robot's command channel, alive for its own life.
    explicit BaseMotionControl(std::shared_ptr<XService> service);
    /// Releases its share of the command channel.
    virtual ~BaseMotionControl();

    BaseMotionControl(const BaseMotionControl&) = delete;
    BaseMotionControl& operator=(const BaseMotionControl&) = delete;

protected:
    XService& _service() const;
    const std::shared_ptr<XService>& _servicePtr() const;

private:
    struct Channel;
    std::unique_ptr<Channel> channel_;
};

/// One motion controller per motion-control mode; each mode specialises it.
template <MotionControlMode Mode>
class MotionControl;

}  // namespace qorvex
