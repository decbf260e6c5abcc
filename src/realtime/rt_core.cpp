// Construction, start and stop of real-time motion, and the robot's hold on
// its controller.

#include "realtime/rt_core.h"

#include <mutex>

#include <json/json.h>

#include "common/sdk_config.h"
#include "errors/exception_texts.h"
#include "network/xservice.h"
#include "realtime/rt_modes.h"
#include "realtime/rt_requests.h"
#include "reply/error_codes.h"
#include "tanduSDK/error_code.h"
#include "tanduSDK/exception.h"
#include "udp/data_receiver.h"
#include "udp/local_address.h"
#include "udp/rt_fields.h"

namespace qorvex {

namespace internal {

std::atomic<unsigned short> rtAxisCount{7};

namespace rt {

const ModeEntry& modeEntry(RtControllerMode mode) {
    for (const ModeEntry& entry : kModes) {
        if (entry.mode == mode) return entry;
    }
    // The number alone would not say what it is: the text names the parameter.
    throw ArgumentException(fmt::format("{} {} (mode: no RtControllerMode of this value)",
                                        apiErrorCategory().message(259), static_cast<int>(mode)));
}

namespace {

// The receive time-out of tandusdk_config.json ({"rt": {"_timeout_": 1..4}}),
// else 1 ms. A file that is not valid JSON throws the reader's exception.
std::int64_t configuredReceiveTimeout() {
    Json::Value root;
    if (readSdkConfig(root) != SdkConfigStatus::read) return 1;
    if (!root.isObject() || !root["rt"].isObject()) return 1;
    const Json::Value& timeout = root["rt"]["_timeout_"];
    if (!timeout.isInt()) return 1;
    const int value = timeout.asInt();
    return value >= 1 && value <= 4 ? value : 1;
}

std::string replyText(const Json::Value& value) {
    if (value.isString()) return value.asString();
    if (value.isNull()) return {};
    Json::FastWriter writer;
    std::string text = writer.write(value);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace
}  // namespace rt
}  // namespace internal

using Impld = MotionControl<MotionControlMode::RtCommand>::Impld;

Impld::Impld(XService* rtConnection, DataReceiver* receiver, const std::string& localIP)
    : rtPort_(rtConnection->port()),
      localIp_(localIP),
      rt_(rtConnection),
      receiver_(receiver),
      sender_(rtConnection->remoteIp(), localIP, rtConnection->port()) {
    std::error_code ec;
    std::string failure;
    rtConnection->start(ec, failure);
    if (ec) throw NetworkException(rtConnection->connectionFailure(failure));
    receiveTimeoutMs_ = internal::rt::configuredReceiveTimeout();
}

Impld::~Impld() { detach(); }

XService& Impld::rt() const {
    if (rt_ == nullptr) throw RealtimeStateException(internal::apiErrorCategory().message(internal::kNetworkError));
    return *rt_;
}

DataReceiver& Impld::receiver() const {
    if (receiver_ == nullptr)
        throw RealtimeStateException(internal::apiErrorCategory().message(internal::kNetworkError));
    return *receiver_;
}

void Impld::setOnRt(const std::string& key, const Json::Value& value, std::error_code& ec) {
    std::shared_lock<std::shared_mutex> lock(linkMutex_);
    if (!attached()) {
        ec = internal::makeError(internal::kNetworkError);
        return;
    }
    internal::rt::set(*rt_, key, value, ec);
}

void Impld::announceCommandPort(const std::shared_ptr<XService>& service) {
    const int port = sender_.localPort();
    Json::Value value(Json::objectValue);
    value["rt_in"] = port;
    std::error_code ec;
    internal::rt::set(*service, "eci.port", value, ec);
    if (ec) {
        internal::rt::logError(*service, "set rt local port {} failed {}", port, ec);
    } else {
        internal::rt::logInfo(*service, "set rt local port to {}", port);
    }
}

void Impld::renewConnection() {
    const std::unique_lock<std::mutex> control = lockControl();
    std::shared_lock<std::shared_mutex> lock(linkMutex_);
    if (rt_ == nullptr) return;
    rtPort_ = rt_->port();
    sender_.config(rtPort_, rt_->remoteIp(), localIp_);
    sender_.start(true);
    std::error_code ignored;
    rt_->start(ignored);
}

std::unique_lock<std::mutex> Impld::lockControl() {
    if (loop_.onLoopThread()) return {};
    return std::unique_lock<std::mutex>(controlMutex_);
}

void Impld::endLoop(internal::rt::StopCause cause) noexcept {
    try {
        loop_.awaitEnd(loop_.requestStop(cause));
        stopMotionIfStarted();
    } catch (...) {  // nobody is left to hear a failed stop
    }
}

std::unique_lock<std::mutex> Impld::lockControlForRelease() noexcept {
    try {
        return lockControl();
    } catch (...) {  // a mutex that cannot be locked: the robot goes on without it
        return {};
    }
}

void Impld::releaseLoop() noexcept {
    const std::unique_lock<std::mutex> control = lockControlForRelease();
    endLoop(internal::rt::StopCause::release);
}

void Impld::detach() noexcept {
    const std::unique_lock<std::mutex> control = lockControlForRelease();
    // The loop has ended (or this is its thread, which sends nothing more)
    // before the borrowed objects go; no new run starts while the lock is
    // held, and none can start after without a connection.
    endLoop(internal::rt::StopCause::release);
    std::unique_lock<std::shared_mutex> lock(linkMutex_);
    rt_ = nullptr;
    receiver_ = nullptr;
}

void Impld::requireController() const {
    // rt_ changes only once the loop has ended, or on the loop thread itself.
    if (rt_ == nullptr || rt_->state() != 1) {
        throw RealtimeMotionException(internal::getExceptionStr(35) + "the connection to the controller was lost");
    }
}

void Impld::startMotion(RtControllerMode mode) {
    const std::lock_guard<std::recursive_mutex> lock(motionMutex_);
    std::shared_lock<std::shared_mutex> link(linkMutex_);
    const internal::rt::ModeEntry& entry = internal::rt::modeEntry(mode);
    controllerMode_ = mode;
    generatorMode_ = entry.generator;

    Json::Value value(Json::objectValue);
    value["controller"] = entry.controller;
    value["motion_generator"] = entry.generatorName;
    std::error_code ec;
    internal::rt::set(rt(), "mode", value, ec);
    if (ec) throw RealtimeControlException(internal::withDetail(internal::getExceptionStr(20), ec.message()));

    Json::Value reply;
    internal::rt::command(rt(), "start_move", Json::Value(), reply, ec);
    if (ec) throw RealtimeControlException(internal::withDetail(internal::getExceptionStr(21), ec.message()));
    int code = 0;
    std::string detail;
    if (reply.isObject() && reply.isMember("error")) {
        code = reply["error"].isInt() ? reply["error"].asInt() : internal::kResponseUnresolved;
        detail = "[" + internal::rt::replyText(reply["data"]) + "]";
    } else if (reply.isInt()) {
        code = reply.asInt();
    }
    if (code != 0) {
        throw RealtimeControlException(
            internal::withDetail(internal::getExceptionStr(21), internal::apiErrorCategory().message(code) + detail));
    }
    motionStarted_ = true;
}

void Impld::sendStop(std::error_code& ec) { internal::rt::commandCode(rt(), "stop_move", ec); }

void Impld::stopMotion(std::chrono::nanoseconds delay, bool mustReachController) {
    loop_.requestStop();
    if (delay.count() > 0) std::this_thread::sleep_for(delay);  // resumes after a signal with the time left
    const std::lock_guard<std::recursive_mutex> lock(motionMutex_);
    std::error_code ec;
    {
        std::shared_lock<std::shared_mutex> link(linkMutex_);
        if (attached() && rt_->state() == 1) {
            sendStop(ec);
        } else if (mustReachController) {
            ec = internal::makeError(internal::kNetworkError);
        }
    }
    if (ec) {
        firstCommand_ = true;
        _resetId();
        motionStarted_ = false;
        throw RealtimeMotionException(internal::withDetail(internal::getExceptionStr(22), ec.message()));
    }
    sender_.stop();
    reset();
}

void Impld::stopMotionIfStarted() {
    const std::lock_guard<std::recursive_mutex> lock(motionMutex_);
    if (motionStarted_) stopMotion(std::chrono::nanoseconds(0));
}

// A failure the loop ended with stays with the loop until one joiner takes it.
void Impld::reset() {
    firstCommand_ = true;
    _resetId();
    motionStarted_ = false;
}

// --- the public core -----------------------------------------------------------

MotionControl<MotionControlMode::RtCommand>::MotionControl(std::shared_ptr<XService> service, XService* rtConnection,
                                                           DataReceiver* receiver, const std::string& localIP)
    : BaseMotionControl(std::move(service)),
      d_(std::make_unique<Impld>(rtConnection, receiver, internal::requireLocalAddress(localIP))) {
    internal::initEndian();
    d_->announceCommandPort(_servicePtr());
}

MotionControl<MotionControlMode::RtCommand>::~MotionControl() = default;

void MotionControl<MotionControlMode::RtCommand>::stopMove() {
    {
        // The loop thread reads what the stop resets: end it first (inside
        // the callback the loop ends once the callback returns, sending
        // nothing more). A failure it ended with is raised after the stop, as
        // stopLoop would. No run starts meanwhile.
        const std::unique_lock<std::mutex> control = d_->lockControl();
        const internal::rt::LoopRunner::End end =
            d_->loop_.join(d_->loop_.requestStop(internal::rt::StopCause::motion));
        if (end.failure) d_->reportFailure(end.failure);
        d_->stopMotion(std::chrono::nanoseconds(0));
    }
    internal::rt::logInfo(_service(), "RtControlT stopMove");
}

void MotionControl<MotionControlMode::RtCommand>::automaticErrorRecovery(std::error_code& ec) {
    try {
        std::shared_lock<std::shared_mutex> lock(d_->linkMutex_);
        internal::rt::commandCode(d_->rt(), "recover_error", ec);
    } catch (const RealtimeStateException&) {  // cut off from the robot
        ec = internal::makeError(internal::kNetworkError);
    }
}

void MotionControl<MotionControlMode::RtCommand>::reconnectNetwork(std::error_code& ec) {
    ec = internal::makeError(0);
    std::shared_lock<std::shared_mutex> lock(d_->linkMutex_);
    if (!d_->attached()) {
        ec = internal::makeError(internal::kNetworkError);
        return;
    }
    d_->rt().start(ec);
}

void MotionControl<MotionControlMode::RtCommand>::disconnectNetwork() {
    // The loop ends, and a motion it drove is stopped, before the connection
    // and the command socket close under it.
    const std::unique_lock<std::mutex> control = d_->lockControl();
    d_->endLoop(internal::rt::StopCause::disconnect);
    {
        std::shared_lock<std::shared_mutex> lock(d_->linkMutex_);
        if (d_->attached()) d_->rt_->stop();
    }
    d_->sender_.stop();
}

}  // namespace qorvex
