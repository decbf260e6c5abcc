#pragma once

// A local model built from a simulated controller of robot type `type`: the
// controller runs only while the model reads the arm's parameters.

#include <memory>

#include "network/xservice.h"
#include "sim/server/sim_controller.h"
#include "tanduSDK/model.h"

template <unsigned short N>
std::unique_ptr<qorvex::VelmoModel<N>> BuildSimLocalModel(const char* type) {
    tandu::sim::SimOptions options;
    options.identity.type = type;
    options.identity.jointNum = N;
    auto sim = tandu::sim::SimController::startOnFreeAddress(options);
    auto service = std::make_shared<qorvex::XService>();
    service->config(sim->address(), 6666);
    std::error_code ec;
    service->start(ec);
    qorvex::Info info;
    info.type = type;
    auto built = std::make_unique<qorvex::VelmoModel<N>>(service, info);
    service->stop();
    return built;
}
