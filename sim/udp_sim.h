#pragma once

// The controller's UDP side: the real-time state publisher and the
// real-time command port.
//
//   auto& udp = sim->extension<UdpSim>();   // binds the real-time UDP port now
//   ... client sets "eci.fields.out", "eci.ip", "eci.port" {"broadcast_in"},
//       then "eci.pub.start" 1 ...
//   udp.setErrorFlag(3);                    // next packets report fault 3
//   udp.waitForCommands(10, 2s);            // real-time commands received
//   udp.sendErrorDatagram(bytes);           // fault datagram from the real-time port
//
// The publisher sends on absolute deadlines (start + k * interval). A deadline
// that is already past when the thread wakes is skipped and counted, never
// made up by a burst.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include "sim/sim_controller.h"
#include "sim/udp_state_layout.h"

namespace tandu::sim {

// One real-time command as it arrived on the real-time port.
struct RtCommandPacket {
    std::uint64_t id = 0;                  // the leading 64-bit value (0 when shorter than 8 bytes)
    std::vector<double> values;            // 7 doubles (64-byte packet) or 16 + the arm angle (145-byte packet)
    std::optional<std::uint8_t> psiValid;  // the flag byte of a 145-byte packet
    std::string raw;
    asio::ip::udp::endpoint from;
    Clock::time_point arrival;
};

class UdpSim : public Extension {
public:
    explicit UdpSim(SimController& sim);
    ~UdpSim() override;
    void shutdown() override;

    // --- state publisher -----------------------------------------------
    // Lays out packets for the fields of "eci.fields.out" on this
    // controller's axis count; false (and no change) for an unknown field or
    // a packet over 1052 bytes.
    bool setOutputFields(const std::vector<std::string>& fields);
    std::vector<std::string> outputFields() const;
    std::size_t packetSize() const;  // 0 before any layout

    // Value changes apply from the next packet; false when the layout lacks
    // the field.
    bool setField(const std::string& name, const std::string& bytes);
    void setErrorFlag(int flag, std::uint8_t value = 1);
    void clearErrorFlags();
    // By default "ts" counts the publisher's deadlines; off, it keeps the
    // value set with setField.
    void setAutoTimestamp(bool automatic);

    // The client's address ("eci.ip", else the command connection's peer)
    // and port ("eci.port" {"broadcast_in"}).
    void setClientAddress(const std::string& address);
    // Only when no address is known yet (a fallback for clients that never
    // send "eci.ip").
    void setClientAddressIfUnknown(const std::string& address);
    void setStatePort(unsigned short port);
    std::optional<asio::ip::udp::endpoint> stateTarget() const;

    bool startPublishing(std::chrono::milliseconds interval);
    void stopPublishing();
    bool publishing() const;
    std::uint64_t packetsSent() const;
    std::uint64_t deadlinesMissed() const;
    // The longest the publisher woke up after a deadline.
    Clock::duration worstLateness() const;
    bool waitForPackets(std::uint64_t count, std::chrono::milliseconds timeout) const;
    // Sends `bytes` as one datagram from the publisher's socket (the
    // controller's address) to the state target.
    bool sendStateDatagram(const std::string& bytes);

    // --- real-time command port ----------------------------------------
    unsigned short rtPort() const;
    void setCommandFields(std::vector<std::string> fields);
    std::vector<std::string> commandFields() const;
    void setCommandPort(unsigned short port);  // "eci.port" {"rt_in"}
    std::vector<RtCommandPacket> commands() const;
    bool waitForCommands(std::size_t count, std::chrono::milliseconds timeout) const;
    // Sends `bytes` from the real-time port to the client's command socket
    // (the sender of the last command, else the announced address and port).
    bool sendErrorDatagram(const std::string& bytes);

private:
    void publishLoop(std::chrono::milliseconds interval);
    void receiveNext();
    std::optional<asio::ip::udp::endpoint> commandTarget() const;

    SimController& sim_;
    const int axes_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::optional<StateLayout> layout_;
    std::vector<std::string> output_fields_;
    bool auto_timestamp_ = true;
    bool publishing_ = false;
    std::string client_address_;
    unsigned short state_port_ = 0;
    unsigned short command_port_ = 0;
    std::vector<std::string> command_fields_;
    std::vector<RtCommandPacket> commands_;
    std::uint64_t packets_sent_ = 0;
    std::uint64_t deadlines_missed_ = 0;
    Clock::duration worst_lateness_{0};

    // Publisher: its own thread and socket.
    std::mutex publisher_mutex_;  // start/stop
    bool stop_publisher_ = false;
    std::thread publisher_;
    asio::io_context publish_io_;
    asio::ip::udp::socket publish_socket_;
    std::mutex send_mutex_;

    // Real-time port: its own I/O thread.
    asio::io_context rt_io_;
    asio::ip::udp::socket rt_socket_;
    asio::ip::udp::endpoint rt_sender_;
    std::array<char, 2048> rt_buffer_{};
    std::thread rt_thread_;
    std::atomic<bool> shut_down_{false};
};

}  // namespace tandu::sim
