#include "robot_impl/robot_impl.h"

#include <fstream>
#include <sstream>

#include <json/json.h>
#include <spdlog/spdlog.h>

#include "common/sdk_config.h"
#include "platform/locale_name.h"
#include "reply/error_codes.h"
#include "reply/reply_code.h"
#include "tanduSDK/error_code.h"
#include "udp/data_receiver.h"

namespace qorvex {

namespace {

// 0 Chinese, 1 English, 2 Korean, from the user's locale; a name that shows
// both languages counts as Chinese.
int languageOfLocale() {
    if (internal::isCh()) return 0;
    if (internal::isKr()) return 2;
    return 1;
}

// The language tandusdk_config.json in the working directory asks for, or
// `fallback`. Throws Json::RuntimeError when the file is not valid JSON.
int languageOfConfig(int fallback) {
    Json::Value root;
    switch (internal::readSdkConfig(root)) {
        case internal::SdkConfigStatus::noWorkingDirectory:
        case internal::SdkConfigStatus::unreadable:
            return 0;
        case internal::SdkConfigStatus::absent:
            return fallback;
        case internal::SdkConfigStatus::read:
            break;
    }
    if (root.isObject() && root["language"].isInt()) {
        const int language = root["language"].asInt();
        if (language >= 0 && language <= 2) return language;
    }
    return fallback;
}

}  // namespace

BaseRobot::Impl::Impl()
    : stateNames_{{"idle", OperationState::idle},
                  {"jog", OperationState::jog},
                  {"rci", OperationState::rtControlling},
                  {"drag", OperationState::drag},
                  {"program", OperationState::qlProgram},
                  {"demo", OperationState::demo},
                  {"dynamic_identify", OperationState::dynamicIdentify},
                  {"friction_identify", OperationState::frictionIdentify},
                  {"load_identify", OperationState::loadIdentify},
                  {"debug", OperationState::unknown},
                  {"idleing", OperationState::moving},
                  {"unknowning", OperationState::moving},
                  {"joging", OperationState::jogging},
                  {"unknown", OperationState::unknown}} {
    internal::LangIndex = languageOfConfig(languageOfLocale());

    connection_.open([this](const Json::Value& message) { events_.processNotification(message); },
                     [this](bool connected) { connectionHandler(connected); }, _closeSteps());
    connection_.service()->logger_.store(internal::robotlog::consoleLogger());

    internal::withLogRegistry([] {
        spdlog::set_error_handler(&internal::GlobalLogger::printLogError);
        spdlog::set_pattern(internal::robotlog::kLogPattern, spdlog::pattern_time_type::local);
    });
}

BaseRobot::Impl::~Impl() {
    end();
    try {
        taskControl_.reset();
        nrtControl_.reset();
    } catch (...) {
    }
    if (fileLog_) {
        try {
            fileLog_->logger()->flush();
        } catch (...) {
        }
    }
}

void BaseRobot::Impl::end() noexcept {
    if (ended_) return;
    ended_ = true;
    internal::RobotConnection::EndSteps steps;
    steps.beforeChannel = [this] {
        // A callback asking for the real-time controller from here on is
        // told that the robot is ending, rather than given one the end cuts
        // off.
        rtHandout_.refuseFromNowOn();
        stream_.stop();
    };
    // The real-time controller ends its loop, whose callback's calls on the
    // robot fail now, stops a motion it started over the real-time
    // connection, which is still there, and is cut off from what it borrows.
    steps.channelEnded = [this] { rtHandout_.release(); };
    // The state receiver's socket closes as at every connection's end.
    steps.realtimeEnded = _closeSteps().realtimeEnded;
    steps.callbacksEnd = [this] {
        // No update comes any more; once the running callbacks have
        // returned, none of the application's code runs for this robot.
        events_.finishCallbacks();
        try {
            // Joins the queue's threads, which run the moveExecution callbacks.
            if (nrtControl_) nrtControl_->shutdown();
        } catch (...) {
        }
        // A callback cannot get a new real-time controller over the closed
        // connection; should one have been made all the same, it is cut off
        // too.
        rtHandout_.release();
    };
    connection_.end(steps);
}

void BaseRobot::Impl::setEventWatcher(Event event, const EventCallback& callback, std::error_code& ec) {
    if (event == Event::moveExecution) {
        if (!nrtControl_) {
            ec = internal::makeError(internal::error_codes::kUninitialized);
            return;
        }
        connection_.service()->watch("move.last_error_with_setting", true, ec);
        nrtControl_->setObserverEvent(callback);
        return;
    }
    events_.setWatcher(event, callback);
}

void BaseRobot::Impl::resetEventWatcher() { logInfo("re-watch event: {}", events_.watchAgain()); }

std::shared_ptr<spdlog::logger> BaseRobot::Impl::logger() const { return connection_.service()->logger_.load(); }

void BaseRobot::Impl::setTimeouts(const internal::Timeouts& timeouts) {
    timeouts_.set(timeouts);
    connection_.service()->setTimeouts(timeouts);
    connection_.rtService().setTimeouts(timeouts);
    stream_.receiver().setTimeouts(timeouts);
    if (nrtControl_) nrtControl_->setTimeouts(timeouts);
}

void BaseRobot::Impl::command(const std::string& key, const Json::Value& data, Json::Value& reply,
                              std::error_code& ec) const {
    connection_.service()->command(key, data, reply, ec, requestTimeout());
}

void BaseRobot::Impl::commandCode(const std::string& key, const Json::Value& data, std::error_code& ec,
                                  int nonInteger) const {
    Json::Value reply;
    command(key, data, reply, ec);
    internal::applyReplyCode(reply, ec, nonInteger);
}

void BaseRobot::Impl::query(const std::string& key, Json::Value& reply, std::error_code& ec) const {
    reply = Json::Value();
    connection_.service()->get(key, reply, ec);
}

OperationState BaseRobot::Impl::convertState(const std::string& reply) const {
    std::string text = reply.substr(0, reply.find('/'));
    if (text.find("ing") != std::string::npos && stateNames_.count(text) == 0) {
        text = text.substr(0, text.find("ing"));
    }
    const auto found = stateNames_.find(text);
    return found == stateNames_.end() ? OperationState::unknown : found->second;
}

std::string BaseRobot::Impl::lifecycleRefusal(const char* method) {
    return fmt::format(
        "{} refused: made inside a callback while a callback of this robot on another thread makes a connection, "
        "disconnection, mode change or destruction, and each would wait for the other",
        method);
}

bool BaseRobot::Impl::refusedInCallback(const internal::LifecycleCall& call, const char* method,
                                        std::error_code& ec) const {
    if (call.mayWait()) return false;
    ec = internal::makeError(internal::error_codes::kUninitialized);
    logError("{} ({})", lifecycleRefusal(method), ec);
    return true;
}

int BaseRobot::Impl::setMode(OperateMode mode, std::error_code& ec) const {
    Json::Value reply;
    command("sys.mode.switch", Json::Value(mode == OperateMode::automatic ? "auto" : "manual"), reply, ec);
    internal::applyReplyCode(reply, ec, internal::kResponseUnresolved);
    return ec.value();
}

}  // namespace qorvex
