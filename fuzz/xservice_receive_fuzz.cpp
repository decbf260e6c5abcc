// areas: core network
//
// Feeds arbitrary bytes from the controller's side to the command channel's
// receive path: framing at carriage returns, JSON parsing, reply matching to
// waiting numeric and string-id requests, reply callbacks and the dispatch of
// notifications and motion feedback to installed handlers.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "feed_lines.h"
#include "network/xservice.h"
#include "network/xservice_slot.h"

namespace qorvex::internal::testing {

// Installs waiters and callbacks as requests in flight would.
struct XServiceProbe {
    static void expectReply(XService& service, std::uint64_t id) {
        std::lock_guard<std::mutex> lock(service.reply_mutex_);
        service.replies_[id] = std::make_shared<XService::Slot>();
    }
    static void expectStringReply(XService& service, const std::string& id) {
        std::lock_guard<std::mutex> lock(service.string_mutex_);
        service.string_replies_[id] = std::make_shared<XService::Slot>();
    }
    static void expectCallback(XService& service, std::uint64_t id, const XService::MessageHandler& callback) {
        std::lock_guard<std::mutex> lock(service.reply_mutex_);
        service.callbacks_[id] = callback;
    }
};

}  // namespace qorvex::internal::testing

namespace {

// Reads the message the way the library's handlers do.
std::size_t inspect(const Json::Value& message) {
    std::size_t seen = message.size();
    const Json::Value& topics = message["n"];
    if (topics.isObject()) {
        for (const auto& name : topics.getMemberNames()) seen += name.size();
    }
    const Json::Value& reply = message["c"];
    if (reply.isObject() && !reply.empty()) seen += reply.begin()->size();
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using qorvex::internal::testing::XServiceProbe;
    qorvex::XService service;
    std::size_t seen = 0;
    const auto handler = [&seen](const Json::Value& message) { seen += inspect(message); };
    service.setMotionCallback(handler);
    service.setNotificationCallback(handler);
    for (std::uint64_t id = 0; id < 4; ++id) XServiceProbe::expectReply(service, id);
    for (std::uint64_t id = 4; id < 8; ++id) XServiceProbe::expectCallback(service, id, handler);
    XServiceProbe::expectStringReply(service, "a");
    XServiceProbe::expectStringReply(service, "move-1");

    qorvex::fuzzing::feedLines(service, data, size);
    return seen == SIZE_MAX ? 1 : 0;
}
