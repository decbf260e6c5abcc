#include "sim/server/udp_sim.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <iostream>
#include <memory>

#include <asio/post.hpp>

#include "sim/arm/model_sim.h"
#include "sim/arm/robot_motion.h"
#include "sim/arm/robot_reading.h"
#include "sim/arm/robot_state.h"

namespace tandu::sim {

using asio::ip::udp;

namespace {

constexpr std::size_t kLargestStatePacket = 1052;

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
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
    }
    return value;
}

RtCommandPacket parseCommand(std::string raw) {
    RtCommandPacket packet;
    if (raw.size() >= 8) packet.id = u64At(raw, 0);
    if (raw.size() == 64) {
        packet.type = RtCommandPacket::Type::joint;
        for (std::size_t i = 0; i < 7; ++i) packet.values.push_back(doubleAt(raw, 8 + 8 * i));
    } else if (raw.size() == 145) {
        packet.type = RtCommandPacket::Type::cartesian;
        for (std::size_t i = 0; i < 16; ++i) packet.values.push_back(doubleAt(raw, 8 + 8 * i));
        packet.psiValid = static_cast<std::uint8_t>(raw[136]);
        packet.values.push_back(doubleAt(raw, 137));
    }
    packet.raw = std::move(raw);
    return packet;
}

}  // namespace

std::size_t UdpValues::packetSize() const { return layout ? layout->size() : 0; }

std::optional<udp::endpoint> UdpValues::stateTarget() const {
    asio::error_code ec;
    const auto address = asio::ip::make_address(clientAddress, ec);
    if (ec || statePort == 0) return std::nullopt;
    return udp::endpoint(address, statePort);
}

std::optional<udp::endpoint> UdpValues::commandTarget() const {
    if (!commands.empty()) return commands.back().from;
    asio::error_code ec;
    const auto address = asio::ip::make_address(clientAddress, ec);
    if (ec || commandPort == 0) return std::nullopt;
    return udp::endpoint(address, commandPort);
}

UdpSim::UdpSim(SimController& sim)
    : sim_(sim), axes_(sim.options().identity.jointNum), publish_socket_(publish_io_), rt_socket_(rt_io_) {
    const auto address = asio::ip::make_address(sim.address());
    // Packets leave from the controller's own address, as a client expects.
    publish_socket_.open(udp::v4());
    publish_socket_.bind(udp::endpoint(address, 0));
    rt_socket_.open(udp::v4());
    rt_socket_.bind(udp::endpoint(address, sim.options().rtPort));
    // A real-time command comes every millisecond. On a busy machine this
    // port's thread can wait for a core far longer than a default receive
    // buffer lasts (about 200 commands), and the system drops what does not
    // fit. Ask for 4 MiB; the system grants at most its own limit.
    asio::error_code ignored;
    rt_socket_.set_option(asio::socket_base::receive_buffer_size(4 << 20), ignored);
    rt_socket_.non_blocking(true);
    receiveNext();
    rt_thread_ = std::thread([this] { rt_io_.run(); });
}

UdpSim::~UdpSim() { shutdown(); }

void UdpSim::shutdown() {
    if (shut_down_.exchange(true)) return;
    stopPublishing();
    rt_io_.stop();
    if (rt_thread_.joinable()) rt_thread_.join();
    asio::error_code ignored;
    rt_socket_.close(ignored);
    publish_socket_.close(ignored);
}

// --- state publisher ---------------------------------------------------------

bool UdpSim::setOutputFields(const std::vector<std::string>& fields) {
    auto layout = StateLayout::make(fields, axes_);
    if (!layout || layout->size() > kLargestStatePacket) return false;
    change([&](UdpValues& v) {
        v.layout = std::move(layout);
        v.outputFields = fields;
    });
    return true;
}

bool UdpSim::setField(const std::string& name, const std::string& bytes) {
    bool found = false;
    // A test's value wins over the simulated robot's from now on.
    change([&](UdpValues& v) { found = v.layout && v.layout->set(name, bytes) && v.layout->pin(name); });
    return found;
}

void UdpSim::setErrorFlag(int flag, std::uint8_t value) {
    change([&](UdpValues& v) {
        if (v.layout) v.layout->setErrorFlag(flag, value);
    });
}

void UdpSim::clearErrorFlags() {
    change([](UdpValues& v) {
        if (v.layout) v.layout->clearErrorFlags();
    });
}

bool UdpSim::startPublishing(std::chrono::milliseconds interval) {
    if (interval.count() <= 0 || shut_down_) return false;
    if (!read([](const UdpValues& v) { return v.layout.has_value(); })) return false;
    stopPublishing();
    std::lock_guard<std::mutex> lock(publisher_mutex_);
    {
        std::lock_guard<std::mutex> wake(wake_mutex_);
        stop_publisher_ = false;
    }
    change([](UdpValues& v) { v.publishing = true; });
    // Built here, where the extensions may be created; the thread only reads.
    auto robot = std::make_unique<RobotReading>(sim_.extension<RobotState>(), sim_.extension<ArmKinematics>());
    publisher_ = std::thread([this, interval, robot = std::move(robot)] { publishLoop(interval, *robot); });
    return true;
}

void UdpSim::stopPublishing() {
    std::lock_guard<std::mutex> lock(publisher_mutex_);
    {
        std::lock_guard<std::mutex> wake(wake_mutex_);
        stop_publisher_ = true;
    }
    change([](UdpValues& v) { v.publishing = false; });
    wake_.notify_all();
    if (publisher_.joinable()) publisher_.join();
}

bool UdpSim::waitForPackets(std::uint64_t count, std::chrono::milliseconds timeout) {
    return sim_.waitFor([&] { return read([&](const UdpValues& v) { return v.packetsSent >= count; }); }, timeout);
}

bool UdpSim::sendStateDatagram(const std::string& bytes) {
    const auto target = read([](const UdpValues& v) { return v.stateTarget(); });
    if (!target) return false;
    std::lock_guard<std::mutex> lock(send_mutex_);
    asio::error_code ec;
    publish_socket_.send_to(asio::buffer(bytes), *target, 0, ec);
    return !ec;
}

void UdpSim::publishLoop(std::chrono::milliseconds interval, RobotReading& robot) {
    std::uint64_t tick = 0;
    // The cycle allocates nothing: the packet's storage is taken here.
    std::string packet;
    packet.reserve(kLargestStatePacket);
    auto deadline = Clock::now() + interval;
    for (;;) {
        {
            std::unique_lock<std::mutex> wake(wake_mutex_);
            if (wake_.wait_until(wake, deadline, [this] { return stop_publisher_; })) return;
        }
        const Clock::time_point woke = Clock::now();
        // The packet's period is the one in which the robot was read: a
        // thread held up between waking and reading must not stamp joints
        // read later with an earlier period.
        const Clock::time_point taken = robot.take();
        std::optional<udp::endpoint> target;
        change([&](UdpValues& v) {
            v.worstLateness = std::max(v.worstLateness, woke - deadline);
            const auto late = taken - deadline;
            if (late >= interval) {
                // Whole periods overslept: skip their packets.
                const auto missed = static_cast<std::uint64_t>(late / interval);
                v.deadlinesMissed += missed;
                tick += missed;
                deadline += interval * static_cast<long>(missed);
            }
            ++tick;
            if (!v.layout) return;
            if (v.autoTimestamp) v.layout->setTimestamp(tick);
            robot.writeInto(*v.layout);
            v.layout->writePacket(packet);
            target = v.stateTarget();
            if (!target) return;
            // Stamped before it leaves: a command that answers it may arrive
            // before this thread runs again, and must not be matched to the
            // packet before.
            v.lastStateTs = u64At(packet, 0);  // "ts" leads every packet
            v.lastStateSent = Clock::now();
        });
        bool sent = false;
        if (target) {
            std::lock_guard<std::mutex> send(send_mutex_);
            asio::error_code ec;
            publish_socket_.send_to(asio::buffer(packet), *target, 0, ec);
            sent = !ec;
        }
        const Clock::duration cost = Clock::now() - woke;
        change([&](UdpValues& v) {
            if (sent) ++v.packetsSent;
            ++v.cycles;
            v.cycleCost += cost;
            v.worstCycleCost = std::max(v.worstCycleCost, cost);
        });
        sim_.notifyChanged();
        deadline += interval;
    }
}

// --- real-time command port --------------------------------------------------

unsigned short UdpSim::rtPort() const { return rt_socket_.local_endpoint().port(); }

bool UdpSim::waitForCommands(std::size_t count, std::chrono::milliseconds timeout) {
    return sim_.waitFor([&] { return read([&](const UdpValues& v) { return v.commandsReceived >= count; }); }, timeout);
}

void UdpSim::receiveNext() {
    // Read here, not by the wait: every read is handed on before the next
    // one, so that a command taken in by takeInCommands never passes one
    // read before it and not yet handed on.
    rt_socket_.async_wait(udp::socket::wait_read, [this](const asio::error_code& ec) {
        if (ec == asio::error::operation_aborted || !rt_socket_.is_open()) return;
        _takeInWaiting();
        receiveNext();
    });
}

void UdpSim::_takeInWaiting() {
    for (;;) {
        asio::error_code ec;
        const std::size_t size = rt_socket_.receive_from(asio::buffer(rt_buffer_), rt_sender_, 0, ec);
        if (ec) return;  // none left (would block), or the next wait reports the error
        RtCommandPacket packet = parseCommand(std::string(rt_buffer_.data(), size));
        packet.from = rt_sender_;
        packet.arrival = Clock::now();
        change([&](UdpValues& v) {
            packet.stateTs = v.lastStateTs;
            packet.stateSent = v.lastStateSent;
        });
        sim_.extension<RobotMotion>().realtimeCommand(packet);
        const std::size_t kept = sim_.options().maxKeptCommands;
        change([&](UdpValues& v) {
            v.commands.push_back(std::move(packet));
            ++v.commandsReceived;
            if (kept != 0 && v.commands.size() > kept) v.commands.pop_front();
        });
        sim_.notifyChanged();
    }
}

bool UdpSim::_onPortThread(std::function<void()> task, std::chrono::milliseconds bound) {
    if (shut_down_) return false;
    // Asked on the port's own thread, the task runs at once: waiting there
    // for the thread would wait for itself.
    if (rt_io_.get_executor().running_in_this_thread()) {
        task();
        return true;
    }
    // Shared with the handler, which may run after this call gave up.
    auto done = std::make_shared<std::promise<void>>();
    auto ran = done->get_future();
    asio::post(rt_io_, [task = std::move(task), done] {
        task();
        done->set_value();
    });
    return ran.wait_for(bound) == std::future_status::ready;
}

bool UdpSim::sendErrorDatagram(const std::string& bytes) {
    const auto target = read([](const UdpValues& v) { return v.commandTarget(); });
    if (!target) return false;
    return sendErrorDatagram(bytes, *target);
}

bool UdpSim::sendErrorDatagram(const std::string& bytes, const udp::endpoint& to) {
    // The socket belongs to its I/O thread; the send runs there (at once
    // when asked there, by a real-time command that ends the motion).
    auto sent = std::make_shared<bool>(false);
    return _onPortThread(
               [this, bytes, to, sent] {
                   asio::error_code ec;
                   rt_socket_.send_to(asio::buffer(bytes), to, 0, ec);
                   *sent = !ec;
               },
               std::chrono::seconds(5)) &&
           *sent;
}

bool UdpSim::takeInCommands() {
    change([](UdpValues& v) { ++v.takeInsAsked; });
    sim_.notifyChanged();
    return _onPortThread([this] { _takeInWaiting(); }, std::chrono::seconds(10));
}

void UdpSim::occupyCommandPort(std::function<void()> task) { asio::post(rt_io_, std::move(task)); }

}  // namespace tandu::sim
