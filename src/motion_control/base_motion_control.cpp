/*
 * Holds the shared XService in a Channel whose definition is complete only here, which is why the
 * constructor and the defaulted destructor are written out in this place.
 */
#include "motion_control/base_motion_control.h"

#include <utility>

#include "network/xservice.h"

namespace qorvex {

struct BaseMotionControl::Channel {
    std::shared_ptr<XService> service;
};

BaseMotionControl::BaseMotionControl(std::shared_ptr<XService> service)
    : channel_(std::make_unique<Channel>(Channel{std::move(service)})) {}

BaseMotionControl::~BaseMotionControl() = default;

XService& BaseMotionControl::_service() const { return *channel_->service; }

const std::shared_ptr<XService>& BaseMotionControl::_servicePtr() const { return channel_->service; }

}  // namespace qorvex
