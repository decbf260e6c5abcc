#pragma once

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "motion_control/base_motion_control.h"
#include "tanduSDK/data_types.h"

namespace qorvex {

// The controller's robot-language task mode: it runs a loaded project and
// answers which tools and work objects the project defines.
template <>
class MotionControl<MotionControlMode::NrtQLTask> : public BaseMotionControl {
public:
    explicit MotionControl(std::shared_ptr<XService> service);
    ~MotionControl() override;

    // kind: "tool" or "wobj".
    std::vector<WorkToolInfo> getToolWobjInfo(std::string&& kind, std::error_code& ec) const;
    std::vector<WorkToolInfo> getToolsInfo(std::error_code& ec);
    std::vector<WorkToolInfo> getWobjsInfo(std::error_code& ec);
};

}  // namespace qorvex
