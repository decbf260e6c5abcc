#pragma once

// The private part of a force-control object: its share of the command
// channel, its time-outs and the stop-condition time-outs that bound the
// next waitCondition. It takes no lock: one object is used from one thread
// at a time.

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <json/value.h>
#include <spdlog/common.h>

#include "errors/refusal.h"
#include "network/xservice.h"
#include "robot_impl/robot_logger.h"
#include "tanduSDK/force_control.h"

namespace qorvex {

namespace internal::fc {

// The protocol's waits. Applications never change them; tests shorten them
// on the objects they build (ForceControlProbe) so that time-out paths run
// in milliseconds.
struct Timeouts {
    std::chrono::nanoseconds request = std::chrono::seconds(10);
    // The longest waitCondition, and the wait when no condition was set.
    std::chrono::nanoseconds waitLimit = std::chrono::seconds(600);
    // A condition time-out of t seconds bounds the wait by ceil(t) units
    // plus the margin, which leaves the controller time to answer.
    std::chrono::nanoseconds conditionUnit = std::chrono::seconds(1);
    std::chrono::nanoseconds conditionMargin = std::chrono::seconds(5);
};

enum class ConditionKind { force, torque, poseBox };

// The bound of the next waitCondition, from the conditions set since the
// previous one. A condition set again replaces its earlier time-out, and
// every wait starts afresh: an early short condition must not cut a later
// wait short.
class ConditionWait {
public:
    void accept(ConditionKind kind, double seconds, const Timeouts& timeouts);
    std::chrono::nanoseconds next(const Timeouts& timeouts) const;
    void clear() { pending_ = {}; }

private:
    std::array<std::optional<std::chrono::nanoseconds>, 3> pending_{};
};

}  // namespace internal::fc

class BaseForceControl::Impl {
public:
    // Requests wait as long as those of the channel's owner.
    explicit Impl(std::shared_ptr<XService> service) : service_(std::move(service)) {
        if (service_) timeouts_.request = service_->timeouts().request;
    }

    // The prefix of every key built from a verb.
    // A literal, not a static string: a robot may send while the process exits.
    static constexpr const char* FcCmdKey = "eci.fc.";
    static std::string commandName(const char* verb) { return std::string(FcCmdKey) + verb; }

    // One command and its reply handling; ec = the channel's failure, else
    // the controller's answer.
    void command(const std::string& key, const Json::Value& body, std::chrono::nanoseconds timeout,
                 std::error_code& ec) const;
    // One get; reply = the value under the key, ec = the channel's failure.
    void get(const std::string& key, Json::Value& reply, std::error_code& ec) const;

    // The refusal of `call` before anything is sent (robotlog::refuse): ec =
    // `code` and one error line naming the call, the field and the reason.
    void refuse(const char* call, const internal::Refusal& why, int code, std::error_code& ec) const noexcept {
        internal::refuse(service_ ? service_->logger_.load() : nullptr, call, why, code, ec);
    }
    void refuse(const char* call, const char* field, const std::string& reason, int code,
                std::error_code& ec) const noexcept {
        internal::refuse(service_ ? service_->logger_.load() : nullptr, call, field, reason, code, ec);
    }

    // The process-wide logger, then the robot's logger when it has one.
    template <class... Args>
    void log(spdlog::level::level_enum level, fmt::format_string<Args...> format, Args&&... args) const {
        internal::robotlog::writeBoth(service_->logger_.load(), level,
                                      internal::robotlog::line(format, std::forward<Args>(args)...));
    }

    std::shared_ptr<XService> service_;
    internal::fc::Timeouts timeouts_;
    internal::fc::ConditionWait conditions_;
};

}  // namespace qorvex
