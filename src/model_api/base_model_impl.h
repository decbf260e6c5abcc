#pragma once

// The private part of every model: its share of the robot's command channel.

#include <chrono>
#include <memory>
#include <system_error>
#include <vector>

#include <json/value.h>

#include "network/xservice.h"
#include "tanduSDK/model.h"

namespace qorvex {

class BaseModel::Impl {
public:
    Impl(std::shared_ptr<XService> service, unsigned short axes) : service(std::move(service)), axes(axes) {}

    // A command with the model's time-out; reply = the value under `key`.
    void command(const std::string& key, const Json::Value& data, Json::Value& reply, std::error_code& ec) const;

    // Reads "eci.robot_model": dimensions in metres (21), parameters with
    // (66) and without (45) friction. -260 for a reply that cannot be used.
    void loadModel(std::vector<double>& dims, std::vector<double>& wf, std::vector<double>& nf,
                   std::error_code& ec) const;

    std::shared_ptr<XService> service;
    unsigned short axes;  // of the robot that handed the model out; 0 when not known
};

}  // namespace qorvex
