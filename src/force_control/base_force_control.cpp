// Construction and the lifecycle of force control: init, start, stop and the
// wait for the stop conditions.

#include "checks/enum_checks.h"
#include "force_control/fc_request.h"
#include "logging/formatters.h"
#include "reply/error_codes.h"
#include "tanduSDK/error_code.h"

namespace qorvex {

namespace {

// The controller's name of an fcInit frame; rail is initialised in the world
// frame (values the enum does not name are refused before this).
const char* frameName(FrameType type) {
    static constexpr const char* kNames[] = {"world", "base", "flange", "tool", "wobj", "path"};
    const auto index = static_cast<std::size_t>(type);
    return index < std::size(kNames) ? kNames[index] : kNames[0];
}

// A lifecycle command with its key built from `verb`; the object's private
// part to log with, or null when there is none (ec = 256).
BaseForceControl::Impl* lifecycle(BaseForceControl::Impl* target, const char* verb, const Json::Value& body,
                                  std::error_code& ec) {
    BaseForceControl::Impl* impl = internal::fc::ready(target, ec);
    if (impl) impl->command(BaseForceControl::Impl::commandName(verb), body, impl->timeouts_.request, ec);
    return impl;
}

}  // namespace

BaseForceControl::BaseForceControl(std::shared_ptr<XService> service)
    : impl_(std::make_unique<Impl>(std::move(service))) {
    // The controller answers force control only on a channel that asked for
    // it; a failure here shows in the first operation.
    std::error_code ignored;
    if (impl_->service_) impl_->command("eci.fc.set_callback", Json::Value(0), impl_->timeouts_.request, ignored);
}

BaseForceControl::~BaseForceControl() = default;
BaseForceControl::BaseForceControl(BaseForceControl&& other) noexcept = default;
BaseForceControl& BaseForceControl::operator=(BaseForceControl&& other) noexcept = default;

void BaseForceControl::fcInit(FrameType frame_type, std::error_code& ec) {
    if (!internal::namedValue(frame_type)) {
        // A moved-from object has no robot log: the process-wide one still tells.
        const Impl* impl = _impl();
        return internal::refuse(impl && impl->service_ ? impl->service_->logger_.load() : nullptr, "fcInit",
                                "frame_type", fmt::format("{} names no frame", static_cast<int>(frame_type)),
                                internal::error_codes::kArgumentInvalid, ec);
    }
    const char* frame = frameName(frame_type);
    Json::Value body(Json::objectValue);
    body["frame"] = frame;
    if (Impl* impl = lifecycle(_impl(), "init", body, ec)) impl->log(spdlog::level::info, "fcInit {} ({})", frame, ec);
}

void BaseForceControl::fcStart(std::error_code& ec) {
    if (Impl* impl = lifecycle(_impl(), "start", Json::Value(), ec)) impl->log(spdlog::level::info, "fcStart ({})", ec);
}

void BaseForceControl::fcStop(std::error_code& ec) {
    if (Impl* impl = lifecycle(_impl(), "stop", Json::Value(), ec)) impl->log(spdlog::level::info, "fcStop ({})", ec);
}

void BaseForceControl::waitCondition(std::error_code& ec) {
    Impl* impl = internal::fc::ready(_impl(), ec);
    if (!impl) return;
    impl->log(spdlog::level::info, "Execute waitCondition");
    // This wait activates the conditions set since the previous one; the
    // next wait is bounded by the conditions set after it.
    const std::chrono::nanoseconds wait = impl->conditions_.next(impl->timeouts_);
    impl->conditions_.clear();
    Json::Value body(Json::objectValue);
    body["cmd"] = "wait";
    impl->command(Impl::commandName("cond"), body, wait, ec);
    impl->log(spdlog::level::info, "waitCondition finish ({})", ec);
}

}  // namespace qorvex
