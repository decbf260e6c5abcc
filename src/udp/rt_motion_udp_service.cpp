/*
 * Carries encoded commands out and motion faults back over the one socket inherited from
 * UdpService. The three sends meet in _sendBytes, which turns a failed send into an exception. In
 * the other direction checkError receives, handleErrorDatagram filters by size, and the decoded
 * flags raise. The two encoding sends share packet_ without a lock, so they must not run
 * concurrently on one object.
 */
#include "udp/rt_motion_udp_service.h"
#include "errors/exception_texts.h"
#include "reply/error_codes.h"

#include <array>
#include <cstring>
#include <stdexcept>

#include <asio/socket_base.hpp>
#include <asio/system_error.hpp>

#include "errors/rt_errors.h"
#include "tanduSDK/error_code.h"
#include "tanduSDK/exception.h"
#include "udp/rt_fields.h"

namespace qorvex {

using namespace internal::error_codes;

RtMotionUdpService::RtMotionUdpService(const std::string& remoteIP, const std::string& localIP, int port) {
    // start binds to the address and port that config stores, so config comes first.
    config(port, remoteIP, localIP);
    start(true);
}

RtMotionUdpService::~RtMotionUdpService() { UdpService::stop(); }

int RtMotionUdpService::setCmds(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (internal::RtCommandFields.count(name) == 0) return -1;
    }
    return 0;
}

std::size_t RtMotionUdpService::send(std::string&& packet) { return _sendBytes(packet.data(), packet.size()); }

void RtMotionUdpService::send(std::uint64_t id, const std::array<double, 7>& values) {
    const std::size_t size = internal::encodeJointPacket(packet_, id, values);
    // Marked between encoding and the system call, so the time up to here includes the first but
    // not the second.
    if (probe_ != nullptr) probe_(internal::LoopMark::handedToSocket);
    _sendBytes(packet_.data(), size);
}

void RtMotionUdpService::send(std::uint64_t id, const std::array<double, 16>& pose, bool psiValid, double psi) {
    const std::size_t size = internal::encodeCartesianPacket(packet_, id, pose, psiValid, psi);
    if (probe_ != nullptr) probe_(internal::LoopMark::handedToSocket);
    _sendBytes(packet_.data(), size);
}

std::size_t RtMotionUdpService::_sendBytes(const char* data, std::size_t size) {
    if (!isConnected()) {
        throw RealtimeStateException(internal::apiErrorCategory().message(internal::kNetworkError));
    }
    for (;;) {
        asio::error_code error;
        const std::size_t sent = socket_.send_to(asio::buffer(data, size), remote_endpoint_, 0, error);
        if (!error) return sent;
        if (error == asio::error::would_block || error == asio::error::try_again) {
            // The send buffer is full: wait until it drains, then try again.
            asio::error_code wait_error;
            socket_.wait(asio::socket_base::wait_write, wait_error);
            if (!wait_error) continue;
            error = wait_error;
        }
        throw RealtimeControlException(
            internal::withDetail(internal::getExceptionStr(26), asio::system_error(error, "send_to").what()));
    }
}

void RtMotionUdpService::checkError(Timeout timeout) {
    std::array<char, internal::RtErrors::kCount> buffer{};
    const std::size_t received = _receive(buffer, timeout);
    handleErrorDatagram(buffer.data(), received);
}

void RtMotionUdpService::handleErrorDatagram(const char* data, std::size_t size) {
    // Covers a time-out too, where size is 0. Through checkError a 25-byte datagram arrives cut to
    // 20 and is decoded; passed in directly with size 25 it is ignored.
    if (size != internal::RtErrors::kCount) return;
    try {
        _handle_msg(data, size);
    } catch (const RealtimeControlException&) {
        // Rethrowing keeps the exception's own type, whereas the next handler replaces what it
        // catches, keeping only the text.
        throw;
    } catch (const std::runtime_error& e) {
        throw RealtimeControlException(internal::withDetail(internal::getExceptionStr(10), e.what()));
    }
}

void RtMotionUdpService::_handle_msg(const char* data, std::size_t size) {
    internal::RtErrors errors;
    if (size < internal::RtErrors::kCount) throw std::runtime_error("read form input stream error");
    std::memcpy(errors.flags.data(), data, internal::RtErrors::kCount);
    errors.throwOnMotionError();
}

void RtMotionUdpService::flush() {
    std::array<char, internal::RtErrors::kCount> buffer;
    // Each call takes one datagram without waiting, so the loop ends when the queue is empty or
    // the socket closed, and a later checkError does not raise faults queued before.
    while (_receiveQueued(buffer) != 0) {
    }
}

}  // namespace qorvex
