#pragma once

// The controller's UDP side: the real-time state publisher and the
// real-time command port.
//
//   auto& udp = sim->extension<UdpSim>();   // binds the real-time UDP port now
//   ... client sets "eci.fields.out", "eci.ip", "eci.port" {"broadcast_in"},
//       then "eci.pub.start" 1 ...
//   udp.setErrorFlag(3);                    // next packets report fault 3
//   udp.waitForCommands(10, 2s);            // real-time commands received
//   udp.values().commands                   // a copy of the state, taken under its lock
//   udp.sendErrorDatagram(bytes);           // fault datagram from the real-time port
//
// The publisher sends on absolute deadlines (start + k * interval). A deadline
// that is already past when the thread wakes is skipped and counted, never
// made up by a burst. Each packet carries the simulated robot's joints,
// velocities, torques and flange pose (RobotReading) in the fields that carry
// them, except those a test set with setField: a test's value wins. The
// publisher's cycle allocates nothing. Real-time
// commands move the robot while a real-time motion runs (RobotMotion).

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include "sim/server/sim_controller.h"
#include "sim/server/udp_state_layout.h"

namespace tandu::sim {

class RobotReading;

// One real-time command as it arrived on the real-time port.
struct RtCommandPacket {
    enum class Type { joint, cartesian, unknown };  // 64-byte, 145-byte, any other size

    std::uint64_t id = 0;  // the leading 64-bit value (0 when shorter than 8 bytes)
    Type type = Type::unknown;
    std::vector<double> values;            // 7 doubles (64-byte packet) or 16 + the arm angle (145-byte packet)
    std::optional<std::uint8_t> psiValid;  // the flag byte of a 145-byte packet
    std::string raw;
    asio::ip::udp::endpoint from;
    Clock::time_point arrival;
    // The last state packet sent before this command arrived: its "ts" and
    // when its send began (0 and the epoch before any), so that a command can
    // be matched to the state that caused it.
    std::uint64_t stateTs = 0;
    Clock::time_point stateSent;
};

// The controller's UDP state, shared by the handlers, the publisher thread,
// the real-time port's thread and tests.
struct UdpValues {
    // Laid out by "eci.fields.out" on this controller's axis count; the
    // values the next packets carry.
    std::optional<StateLayout> layout;
    std::vector<std::string> outputFields;  // as "eci.fields.out" named them
    // By default "ts" counts the publisher's deadlines; off, it keeps the
    // value set with setField.
    bool autoTimestamp = true;
    bool publishing = false;
    std::string clientAddress;               // "eci.ip", else the command connection's peer
    unsigned short statePort = 0;            // "eci.port" {"broadcast_in"}
    unsigned short commandPort = 0;          // "eci.port" {"rt_in"}
    std::vector<std::string> commandFields;  // "eci.fields.in"
    // The commands received, in arrival order: the newest
    // SimOptions::maxKeptCommands of them, so that a long run keeps a bounded
    // memory; commandsReceived counts them all.
    std::deque<RtCommandPacket> commands;
    std::uint64_t commandsReceived = 0;
    std::uint64_t packetsSent = 0;
    std::uint64_t deadlinesMissed = 0;
    Clock::duration worstLateness{0};  // the longest the publisher woke up after a deadline
    // The publisher's own work per cycle, from waking to the packet sent:
    // cycles counted, their total and the longest.
    std::uint64_t cycles = 0;
    Clock::duration cycleCost{0};
    Clock::duration worstCycleCost{0};
    std::uint64_t takeInsAsked = 0;   // takeInCommands calls (each "stop_move")
    std::uint64_t lastStateTs = 0;    // "ts" of the last state packet sent
    Clock::time_point lastStateSent;  // and when its send began

    std::size_t packetSize() const;  // 0 before any layout
    // Where state packets go: the client's address and state port.
    std::optional<asio::ip::udp::endpoint> stateTarget() const;
    // Where fault datagrams of no one command go (a fault a command raised
    // goes to that command's sender): the sender of the last command, else
    // the client's address and command port.
    std::optional<asio::ip::udp::endpoint> commandTarget() const;
};

class UdpSim : public LockedExtension<UdpValues> {
public:
    explicit UdpSim(SimController& sim);
    ~UdpSim() override;
    void shutdown() override;

    // --- state publisher -----------------------------------------------
    // Lays out packets for the fields of "eci.fields.out"; false (and no
    // change) for an unknown field or a packet over 1052 bytes.
    bool setOutputFields(const std::vector<std::string>& fields);

    // Value changes apply from the next packet; false when the layout lacks
    // the field.
    bool setField(const std::string& name, const std::string& bytes);
    void setErrorFlag(int flag, std::uint8_t value = 1);
    void clearErrorFlags();

    bool startPublishing(std::chrono::milliseconds interval);
    void stopPublishing();
    bool waitForPackets(std::uint64_t count, std::chrono::milliseconds timeout);
    // Sends `bytes` as one datagram from the publisher's socket (the
    // controller's address) to the state target.
    bool sendStateDatagram(const std::string& bytes);

    // --- real-time command port ----------------------------------------
    unsigned short rtPort() const;
    // Waits until `count` commands were received in all (kept or not).
    bool waitForCommands(std::size_t count, std::chrono::milliseconds timeout);
    // Sends `bytes` from the real-time port to the client's command socket
    // (UdpValues::commandTarget), or to `to`.
    bool sendErrorDatagram(const std::string& bytes);
    bool sendErrorDatagram(const std::string& bytes, const asio::ip::udp::endpoint& to);
    // Takes in every command waiting at the real-time port, in the order
    // they came, and returns once they are handed on (RobotMotion): what a
    // controller has done with the commands sent before a "stop_move" by the
    // time it hears it, each taken in within its cycle. The port's thread
    // may lag far behind the sender on a busy machine; this waits for it up
    // to ten seconds (false then, or once shut down). Not on the port's
    // own thread.
    bool takeInCommands();
    // Tests only: runs `task` on the real-time port's thread, which takes in
    // no command until it returns, as a port whose thread waits for a core.
    // `task` must not throw, nor wait for the controller's I/O thread.
    void occupyCommandPort(std::function<void()> task);

private:
    void publishLoop(std::chrono::milliseconds interval, RobotReading& robot);
    // The port's thread waits for a datagram, then reads every one waiting.
    void receiveNext();
    void _takeInWaiting();
    // Runs `task` on the port's thread and waits for it up to `bound`; false
    // when it did not run by then.
    bool _onPortThread(std::function<void()> task, std::chrono::milliseconds bound);

    SimController& sim_;
    const int axes_;

    // Publisher: its own thread and socket, woken early only to stop.
    std::mutex publisher_mutex_;  // start/stop
    std::mutex wake_mutex_;
    std::condition_variable wake_;
    bool stop_publisher_ = false;  // under wake_mutex_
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
