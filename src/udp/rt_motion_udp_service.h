#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "udp/loop_probe.h"
#include "udp/rt_command_packet.h"
#include "udp/udp_service.h"

namespace qorvex {

/// The real-time command socket: one finished command packet per control
/// cycle to the controller's real-time port, and the controller's 20-byte
/// motion-fault datagrams back, accepted from the controller's address only.
class RtMotionUdpService : public UdpService {
public:
    /// Binds (`localIP`, `port`), or a port the system chooses when that one is
    /// taken, and sends to (`remoteIP`, `port`). A bind failure is silent (see
    /// isConnected()); a resolver failure raises std::system_error.
    RtMotionUdpService(const std::string& remoteIP, const std::string& localIP, int port);
    ~RtMotionUdpService() override;

    /// 0 when every name is a command field, -1 at the first one that is not.
    int setCmds(const std::vector<std::string>& names);

    /// Sends `packet` as one datagram to the controller. Raises
    /// RealtimeStateException when the socket is not bound and
    /// RealtimeControlException when the send fails.
    std::size_t send(std::string&& packet);
    /// Encodes and sends a joint (or torque) command packet from a buffer of
    /// the sender's own: nothing is allocated. Raises as send(packet).
    void send(std::uint64_t id, const std::array<double, 7>& values);
    /// Encodes and sends a Cartesian command packet, as above.
    void send(std::uint64_t id, const std::array<double, 16>& pose, bool psiValid, double psi);
    /// Heard with LoopMark::handedToSocket by the two encoding sends, on the
    /// sending thread; nullptr for none.
    void setProbe(internal::LoopProbe probe) { probe_ = probe; }

    /// Waits at most `timeout` for a fault datagram; a 20-byte one (longer ones
    /// are cut to 20) with a fault set raises RealtimeMotionException. Shorter
    /// datagrams and time-outs pass silently.
    void checkError(Timeout timeout);

    /// Drops every datagram already waiting, undecoded.
    void flush();

    /// Decodes `size` received bytes as a fault datagram: only exactly 20 bytes
    /// are read. Used by checkError; needs no socket.
    static void handleErrorDatagram(const char* data, std::size_t size);

private:
    std::size_t _sendBytes(const char* data, std::size_t size);
    static void _handle_msg(const char* data, std::size_t size);

    internal::CommandPacketBuffer packet_{};
    internal::LoopProbe probe_ = nullptr;
};

}  // namespace qorvex
