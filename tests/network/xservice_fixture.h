#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "logging/logger.h"
#include "network/file_transfer.h"
#include "network/xservice.h"
#include "network/xservice_slot.h"
#include "sim/server/sim_controller.h"
#include "tanduSDK/error_code.h"
#include "test_timeouts.h"

namespace qorvex::internal::testing {

// Sizes of the channel's reply tables, read under their locks.
struct XServiceProbe {
    static std::size_t waiting(XService& service) {
        std::lock_guard<std::mutex> lock(service.reply_mutex_);
        return service.replies_.size();
    }
    static std::size_t callbacks(XService& service) {
        std::lock_guard<std::mutex> lock(service.reply_mutex_);
        return service.callbacks_.size();
    }
    static std::size_t stringWaiting(XService& service) {
        std::lock_guard<std::mutex> lock(service.string_mutex_);
        return service.string_replies_.size();
    }
    // The time-outs of the command connection and of the file transfer.
    static Timeouts connectionTimeouts(XService& service) { return service.client_.timeouts(); }
    static Timeouts transferTimeouts(XService& service) { return service.transfer_->timeouts(); }
};

}  // namespace qorvex::internal::testing

namespace tandu::test {

using namespace std::chrono_literals;
using qorvex::internal::testing::kStallDeadline;

// Messages a handler received, for waiting on.
class MessageLog {
public:
    qorvex::XService::MessageHandler handler() {
        return [this](const Json::Value& message) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                messages_.push_back(message);
            }
            cv_.notify_all();
        };
    }
    bool waitForCount(std::size_t count, std::chrono::milliseconds limit = kStallDeadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return messages_.size() >= count; });
    }
    std::vector<Json::Value> messages() {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Json::Value> messages_;
};

// Connection handler calls, in order.
class ConnectionLog {
public:
    std::function<void(bool)> handler() {
        return [this](bool up) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                calls_.push_back(up);
            }
            cv_.notify_all();
        };
    }
    bool waitForCount(std::size_t count, std::chrono::milliseconds limit = kStallDeadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return calls_.size() >= count; });
    }
    std::vector<bool> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<bool> calls_;
};

inline std::error_code apiError(int code) { return qorvex::internal::makeError(code); }

// A channel configured for a simulated controller of its own.
class XServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim_ = sim::SimController::startOnFreeAddress();
        service_ = std::make_shared<qorvex::XService>();
        service_->config(sim_->address(), sim_->options().commandPort);
        service_->setConnectionHandler(connections_.handler());
    }

    void TearDown() override {
        service_.reset();
        if (original_logger_) qorvex::internal::GlobalLogger::get_logger() = original_logger_;
        sim_.reset();
    }

    void connect() {
        const std::size_t accepted = sim_->acceptedConnections();
        std::error_code ec;
        service_->start(ec);
        ASSERT_FALSE(ec) << ec.value();
        ASSERT_EQ(service_->state(), 1);
        // The client is connected once the kernel queued the connection; the
        // simulated controller may take it a little later, and a drop before
        // that would miss it.
        ASSERT_TRUE(sim_->waitForAccepted(accepted + 1, kStallDeadline));
    }

    // Lines the process-wide logger writes from now on. The logger is
    // replaced, not given a further sink: a logger's sinks must not change
    // while the log registry's flush thread walks them. Call it before the
    // channel starts, while no other thread of the library logs.
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> captureLog() {
        auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256);
        auto& logger = qorvex::internal::GlobalLogger::get_logger();
        original_logger_ = logger;
        logger = std::make_shared<spdlog::logger>("xservice_test_capture", sink);
        logger->set_level(spdlog::level::info);
        return sink;
    }

    static std::size_t countLines(const std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt>& sink,
                                  const std::string& text) {
        std::size_t count = 0;
        for (const auto& line : sink->last_formatted()) {
            if (line.find(text) != std::string::npos) ++count;
        }
        return count;
    }

    // Outlive the channel, whose I/O thread may still be returning from them.
    MessageLog motion_;
    MessageLog notifications_;
    MessageLog replies_;

    std::unique_ptr<sim::SimController> sim_;
    std::shared_ptr<qorvex::XService> service_;
    ConnectionLog connections_;
    std::shared_ptr<spdlog::logger> original_logger_;
};

}  // namespace tandu::test
