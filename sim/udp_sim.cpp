/*
 * Plays the UDP side of the simulated controller: one thread sends state packets at a fixed
 * interval, another receives real-time command packets and records them. State packets need a
 * layout, set through the output fields before publishing starts, and go out once a client address
 * and a state port are known. One mutex guards the layout, targets, counters and recorded
 * commands, and one condition variable wakes both the publisher and those who wait for packets or
 * commands. Further mutexes order starting and stopping, and sends on the publishing socket.
 * Shutting down ends both threads before the sockets close.
 */
#include "sim/udp_sim.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <iostream>

#include <asio/post.hpp>

namespace tandu::sim {

using asio::ip::udp;

namespace {

// Upper limit for a layout in setOutputFields; a packet of exactly this size is still accepted.
constexpr std::size_t kLargestStatePacket = 1052;

// Reads eight bytes, lowest first, as the bits of a double, whatever the byte order of the host.
// Six zero bytes followed by F0 and 3F give 1.0. The caller must make sure that eight bytes follow
// the offset.
double doubleAt(const std::string& bytes, std::size_t offset) {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) {
        bits = (bits << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
    }
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint64_t u64At(const std::string& bytes, std::size_t offset) {
    std::uint64_t value = 0;
    // Starts at the highest byte and shifts it up as the others follow: the bytes 01 02 and six
    // zeros give 0x0201, which is 513.
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
    }
    return value;
}

// The length alone decides the format. 64 bytes are an id and seven doubles (8 + 7 * 8); 145 are
// an id, sixteen doubles, a flag byte at 136 and one more double at 137 (8 + 128 + 1 + 8). Other
// lengths leave the values empty but keep the raw bytes, and the id if there are at least eight.
RtCommandPacket parseCommand(std::string raw) {
    RtCommandPacket packet;
    if (raw.size() >= 8) packet.id = u64At(raw, 0);
    if (raw.size() == 64) {
        for (std::size_t i = 0; i < 7; ++i) packet.values.push_back(doubleAt(raw, 8 + 8 * i));
    } else if (raw.size() == 145) {
        for (std::size_t i = 0; i < 16; ++i) packet.values.push_back(doubleAt(raw, 8 + 8 * i));
        packet.psiValid = static_cast<std::uint8_t>(raw[136]);
        packet.values.push_back(doubleAt(raw, 137));
    }
    // Moved last, because the parsing above still reads from it.
    packet.raw = std::move(raw);
    return packet;
}

}  // namespace

// The axis count is read once here and used for every layout. The controller is held by reference
// and told of each command, so it must outlive this object.
UdpSim::UdpSim(SimController& sim)
    : sim_(sim), axes_(sim.options().identity.jointNum), publish_socket_(publish_io_), rt_socket_(rt_io_) {
    const auto address = asio::ip::make_address(sim.address());
    // Packets leave from the controller's own address, as a client expects.
    publish_socket_.open(udp::v4());
    // Port 0 lets the system choose a free source port.
    publish_socket_.bind(udp::endpoint(address, 0));
    rt_socket_.open(udp::v4());
    rt_socket_.bind(udp::endpoint(address, sim.options().rtPort));
    // The first receive is queued before the thread starts, because run() returns at once when it
    // has no work. The calls above throw on failure, and at that point there is no thread yet to
    // join.
    receiveNext();
    rt_thread_ = std::thread([this] { rt_io_.run(); });
}

UdpSim::~UdpSim() { shutdown(); }

void UdpSim::shutdown() {
    // Only the first call does the work, so an explicit shutdown followed by the destructor is
    // fine.
    if (shut_down_.exchange(true)) return;
    stopPublishing();
    // Stop and join come before the closes below, so the I/O thread no longer uses the socket when
    // it is closed.
    rt_io_.stop();
    if (rt_thread_.joinable()) rt_thread_.join();
    asio::error_code ignored;
    rt_socket_.close(ignored);
    publish_socket_.close(ignored);
}

// --- state publisher ---------------------------------------------------------

bool UdpSim::setOutputFields(const std::vector<std::string>& fields) {
    // Built and checked before the lock is taken, so refused fields leave the old layout in use.
    // An accepted layout replaces the old one together with the values set in it, and a running
    // publisher picks it up at its next packet.
    auto layout = StateLayout::make(fields, axes_);
    if (!layout || layout->size() > kLargestStatePacket) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    layout_ = std::move(layout);
    output_fields_ = fields;
    return true;
}

std::vector<std::string> UdpSim::outputFields() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_fields_;
}

std::size_t UdpSim::packetSize() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Zero means that no layout has been set yet.
    return layout_ ? layout_->size() : 0;
}

bool UdpSim::setField(const std::string& name, const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Also false while there is no layout, so values can be set only after setOutputFields.
    return layout_ && layout_->set(name, bytes);
}

void UdpSim::setErrorFlag(int flag, std::uint8_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (layout_) layout_->setErrorFlag(flag, value);
}

void UdpSim::clearErrorFlags() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (layout_) layout_->clearErrorFlags();
}

void UdpSim::setAutoTimestamp(bool automatic) {
    std::lock_guard<std::mutex> lock(mutex_);
    // When off, publishLoop sends the timestamp that the layout already holds.
    auto_timestamp_ = automatic;
}

void UdpSim::setClientAddress(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    client_address_ = address;
}

void UdpSim::setClientAddressIfUnknown(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Test and assignment share one lock, so an address set by another thread in between is not
    // overwritten.
    if (client_address_.empty()) client_address_ = address;
}

void UdpSim::setStatePort(unsigned short port) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_port_ = port;
}

std::optional<udp::endpoint> UdpSim::stateTarget() const {
    std::lock_guard<std::mutex> lock(mutex_);
    asio::error_code ec;
    const auto address = asio::ip::make_address(client_address_, ec);
    // An address that does not parse or a port of 0 means there is no target yet, which is not
    // treated as an error.
    if (ec || state_port_ == 0) return std::nullopt;
    return udp::endpoint(address, state_port_);
}

bool UdpSim::startPublishing(std::chrono::milliseconds interval) {
    if (interval.count() <= 0 || shut_down_) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // publishLoop uses the layout without checking it. That holds because a layout, once set,
        // is only ever replaced by another.
        if (!layout_) return false;
    }
    // Has to come before the lock below, as stopPublishing takes the same mutex. It also joins the
    // previous thread: assigning to a std::thread that is still joinable ends the program.
    stopPublishing();
    std::lock_guard<std::mutex> lock(publisher_mutex_);
    {
        std::lock_guard<std::mutex> state(mutex_);
        stop_publisher_ = false;
        publishing_ = true;
    }
    publisher_ = std::thread([this, interval] { publishLoop(interval); });
    return true;
}

void UdpSim::stopPublishing() {
    std::lock_guard<std::mutex> lock(publisher_mutex_);
    {
        // The flag changes under the mutex that the loop waits with, so the wake-up cannot slip in
        // between its test and its sleep. The mutex is free again before the join, because the
        // loop needs it to wake and return.
        std::lock_guard<std::mutex> state(mutex_);
        stop_publisher_ = true;
        publishing_ = false;
    }
    changed_.notify_all();
    if (publisher_.joinable()) publisher_.join();
}

bool UdpSim::publishing() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return publishing_;
}

std::uint64_t UdpSim::packetsSent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counts the packets of publishLoop, not those of sendStateDatagram, and goes on across a
    // restart.
    return packets_sent_;
}

std::uint64_t UdpSim::deadlinesMissed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return deadlines_missed_;
}

Clock::duration UdpSim::worstLateness() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return worst_lateness_;
}

bool UdpSim::waitForPackets(std::uint64_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The count is a total, not a number of new packets: to wait for three more, pass
    // packetsSent() + 3.
    return changed_.wait_for(lock, timeout, [&] { return packets_sent_ >= count; });
}

// Sends the bytes as given, without the layout or its size limit, so a test can send malformed
// packets too.
bool UdpSim::sendStateDatagram(const std::string& bytes) {
    const auto target = stateTarget();
    if (!target) return false;
    // The publisher may be sending on the same socket, and an asio socket must not be used by two
    // threads at once.
    std::lock_guard<std::mutex> lock(send_mutex_);
    asio::error_code ec;
    publish_socket_.send_to(asio::buffer(bytes), *target, 0, ec);
    return !ec;
}

void UdpSim::publishLoop(std::chrono::milliseconds interval) {
    std::uint64_t tick = 0;
    // The first packet leaves one interval after the start. Later deadlines are counted from the
    // previous deadline and not from the time of sending, so small delays do not add up.
    auto deadline = Clock::now() + interval;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Releases the mutex while it waits. True means that a stop was asked for, false that the
        // deadline has passed.
        if (changed_.wait_until(lock, deadline, [this] { return stop_publisher_; })) return;
        const auto now = Clock::now();
        const auto late = now - deadline;
        worst_lateness_ = std::max(worst_lateness_, late);
        // With an interval of 10 ms and a wake-up 25 ms late, two periods are missed: tick and
        // deadline move on by two periods, and the packet sent now is 5 ms late for its own. The
        // worst lateness still records the full 25 ms.
        if (late >= interval) {
            // Whole periods overslept: skip their packets.
            const auto missed = static_cast<std::uint64_t>(late / interval);
            deadlines_missed_ += missed;
            tick += missed;
            deadline += interval * static_cast<long>(missed);
        }
        // Counts periods, including missed ones, so the automatic timestamp jumps over skipped
        // packets as a real clock would. It starts again at 1 with each start.
        ++tick;
        if (auto_timestamp_) layout_->setTimestamp(tick);
        const std::string packet = layout_->packet();
        // The same rule as in stateTarget, which cannot be called here because it would lock the
        // mutex this thread already holds.
        const auto target = [&]() -> std::optional<udp::endpoint> {
            asio::error_code ec;
            const auto address = asio::ip::make_address(client_address_, ec);
            if (ec || state_port_ == 0) return std::nullopt;
            return udp::endpoint(address, state_port_);
        }();
        // The packet and its target are copies by now, so setters and readers need not wait for
        // the send.
        lock.unlock();
        bool sent = false;
        if (target) {
            std::lock_guard<std::mutex> send(send_mutex_);
            asio::error_code ec;
            publish_socket_.send_to(asio::buffer(packet), *target, 0, ec);
            sent = !ec;
        }
        lock.lock();
        // Without a target or after a failed send the packet is not counted, but the schedule goes
        // on.
        if (sent) ++packets_sent_;
        changed_.notify_all();
        deadline += interval;
    }
}

// --- real-time command port --------------------------------------------------

unsigned short UdpSim::rtPort() const { return rt_socket_.local_endpoint().port(); }

void UdpSim::setCommandFields(std::vector<std::string> fields) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Kept for outputting through commandFields; parseCommand goes by packet length and does not
    // use them.
    command_fields_ = std::move(fields);
}

std::vector<std::string> UdpSim::commandFields() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return command_fields_;
}

void UdpSim::setCommandPort(unsigned short port) {
    std::lock_guard<std::mutex> lock(mutex_);
    command_port_ = port;
}

std::vector<RtCommandPacket> UdpSim::commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy in order of arrival. New packets are added at the end, so an index keeps its
    // meaning from one call to the next.
    return commands_;
}

bool UdpSim::waitForCommands(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return commands_.size() >= count; });
}

// Keeps one receive pending at a time, since buffer and sender are shared members. The handler
// copies both out before it queues the next receive.
void UdpSim::receiveNext() {
    rt_socket_.async_receive_from(asio::buffer(rt_buffer_), rt_sender_,
                                  [this](const asio::error_code& ec, std::size_t size) {
                                      // A cancelled receive or a closed socket ends the chain.
                                      // After other errors it goes on, so one failed receive does
                                      // not stop the recording.
                                      if (ec == asio::error::operation_aborted || !rt_socket_.is_open()) return;
                                      if (!ec) {
                                          RtCommandPacket packet = parseCommand(std::string(rt_buffer_.data(), size));
                                          packet.from = rt_sender_;
                                          packet.arrival = Clock::now();
                                          {
                                              std::lock_guard<std::mutex> lock(mutex_);
                                              commands_.push_back(std::move(packet));
                                          }
                                          changed_.notify_all();
                                          // Called after the mutex is released, so code woken by
                                          // the controller can read the commands without blocking
                                          // on this thread.
                                          sim_.notifyChanged();
                                      }
                                      receiveNext();
                                  });
}

std::optional<udp::endpoint> UdpSim::commandTarget() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The sender of the latest command comes first; the client address with the command port
    // serves until one has arrived.
    if (!commands_.empty()) return commands_.back().from;
    asio::error_code ec;
    const auto address = asio::ip::make_address(client_address_, ec);
    if (ec || command_port_ == 0) return std::nullopt;
    return udp::endpoint(address, command_port_);
}

// Blocks until the I/O thread has sent the datagram, so it must not be called from that thread,
// which would then wait for itself. After shutdown it returns false, because posted work would no
// longer run.
bool UdpSim::sendErrorDatagram(const std::string& bytes) {
    const auto target = commandTarget();
    if (!target || shut_down_) return false;
    // The socket belongs to its I/O thread; the send runs there.
    std::promise<bool> done;
    auto result = done.get_future();
    asio::post(rt_io_, [&] {
        asio::error_code ec;
        rt_socket_.send_to(asio::buffer(bytes), *target, 0, ec);
        done.set_value(!ec);
    });
    return result.wait_for(std::chrono::seconds(5)) == std::future_status::ready && result.get();
}

}  // namespace tandu::sim
