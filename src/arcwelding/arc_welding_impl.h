#pragma once

// The private part of an arc-welding object, which holds nothing but its
// share of the robot's command channel, and the rules every operation shares:
// the requests, the reading of the controller's verdict and the log line.

#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include <json/value.h>
#include <spdlog/common.h>

#include "errors/refusal.h"
#include "network/xservice.h"
#include "robot_impl/robot_logger.h"
#include "tanduSDK/arc_welding.h"

namespace qorvex {

class ArcWelding::Impl {
public:
    explicit Impl(std::shared_ptr<XService> service) : service_(std::move(service)) {}

    // The object's private part, or null with ec = 256 when it was moved
    // from or has no channel. Clears ec otherwise. Serves the private parts
    // derived from this one too.
    template <class Part>
    static Part* ready(const std::unique_ptr<Part>& impl, std::error_code& ec) {
        return usable(impl.get(), ec) ? impl.get() : nullptr;
    }

    // {"g": {key: params}}; the value under the key, null on failure.
    Json::Value get(const std::string& key, const Json::Value& params, std::error_code& ec) const;
    // {"s": {key: value}}; ec = the channel's failure, else the controller's code.
    void set(const std::string& key, const Json::Value& value, std::error_code& ec) const;
    // {"c": {key: params}}, waiting as long as the robot's requests; the
    // value under the key, null on failure.
    Json::Value command(const std::string& key, const Json::Value& params, std::error_code& ec) const;

    // The channel itself, for the requests and logs the helpers above do not cover.
    const std::shared_ptr<XService>& service() const { return service_; }

    // The refusal of `call` before anything is sent (robotlog::refuse): ec =
    // `code` and one error line naming the call, the field and the reason.
    void refuse(const char* call, const internal::Refusal& why, int code, std::error_code& ec) const noexcept {
        internal::refuse(service_->logger_.load(), call, why, code, ec);
    }
    void refuse(const char* call, const char* field, const std::string& reason, int code,
                std::error_code& ec) const noexcept {
        internal::refuse(service_->logger_.load(), call, field, reason, code, ec);
    }

    // One line, "uid: <uid> | " first, to the process-wide logger and then
    // to the robot's.
    template <class... Args>
    void log(spdlog::level::level_enum level, fmt::format_string<Args...> format, Args&&... args) const noexcept {
        try {
            internal::robotlog::writeBoth(service_->logger_.load(), level,
                                          internal::robotlog::line(format, std::forward<Args>(args)...));
        } catch (...) {
            // A line that cannot be made is dropped: logging never fails an operation.
        }
    }

private:
    static bool usable(const Impl* impl, std::error_code& ec);

    std::shared_ptr<XService> service_;
};

namespace internal::arcweld {

// Integers of any width: the controller's codes, and values too large to
// be one, which applyReplyCode reports as unreadable.
bool isInteger(const Json::Value& value);

// The controller's verdict in a result, unless the channel already failed
// (then true, ec kept): an object's "error" member or an integer result
// becomes ec (-260 when it is no 32-bit integer) and true; any other result
// leaves ec clear and gives false.
bool takeVerdict(const Json::Value& result, std::error_code& ec);
// As takeVerdict, but only an integer result is a verdict; an "error"
// member is not looked at.
bool takeCode(const Json::Value& result, std::error_code& ec);

// A command judged by takeVerdict: true when the answer (or the channel's
// failure) is to be logged; a command answered without a verdict succeeded.
bool commandVerdict(const ArcWelding::Impl& impl, const std::string& key, const Json::Value& params,
                    std::error_code& ec);

// The names as a JSON array, in order.
Json::Value namesToJson(const std::vector<std::string>& names);

}  // namespace internal::arcweld
}  // namespace qorvex
