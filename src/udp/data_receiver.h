#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "lifetime/timeouts.h"
#include "udp/loop_probe.h"
#include "udp/rt_fields.h"
#include "udp/state_subscription.h"
#include "udp/udp_service.h"

namespace qorvex {

/// Receives the controller's real-time state stream: header-less packets of
/// "ts", "errors" and the subscribed fields in name order, decoded into a
/// name-to-value table that readers on other threads copy from under
/// `mutex_`.
class DataReceiver : public UdpService {
public:
    /// Waits for the first packet at most `timeouts.firstStatePacket`.
    explicit DataReceiver(const internal::Timeouts& timeouts = internal::Timeouts());
    ~DataReceiver() override;

    /// Applies from the next wait on.
    void setTimeouts(const internal::Timeouts& timeouts) { timeouts_.set(timeouts); }
    internal::Timeouts timeouts() const { return timeouts_.get(); }

    using UdpService::start;

    /// Lays out packets as "ts", "errors", then `fields` in order (names the
    /// set repeats from the first two are not laid out again), with the field
    /// types of the `dof`-axis robot. Returns -1 and keeps the previous recipe
    /// when a name is unknown or the packet would exceed 1052 bytes; else 0.
    int setRecipe(const std::set<std::string>& fields, unsigned short dof);

    /// The names a subscription to `fields` asks the controller to publish:
    /// `fields` without "ts" and "errors". Every packet starts with those two,
    /// and the controller lays out exactly what it is asked for, so naming
    /// them again would repeat them there and shift every later field away
    /// from where setRecipe expects it.
    static std::vector<std::string> requestedFields(const std::set<std::string>& fields);

    /// Waits at most `timeout` for one packet and decodes it when it is at least
    /// a whole packet long (extra bytes are ignored). Returns the bytes received,
    /// 0 on time-out. Raises RealtimeMotionException for a motion fault the
    /// packet reports, after storing its "ts" and "errors", and
    /// RealtimeStateException when the receiver is stopped, before or (on
    /// another thread) during the wait.
    std::size_t updateOnce(Timeout timeout);

    /// The control loop's receive: waits at most `timeout` for a packet, then
    /// takes every packet queued (on Linux in the same system call as the
    /// packet itself) and decodes only the newest whole one, so a late reader
    /// never works on old state; datagrams shorter than a packet are dropped
    /// (the wait goes on when nothing else came). Returns the bytes of the
    /// decoded packet (0 on time-out) and the number of older packets skipped
    /// in `dropped`. Raises
    /// RealtimeStateException when the socket is closed (a receive there would
    /// return at once), else as updateOnce. `probe`, when set, hears
    /// LoopMark::packetInHand once the newest packet is in.
    std::size_t updateNewest(Timeout timeout, std::size_t& dropped, internal::LoopProbe probe = nullptr);

    /// Waits up to the first-packet time-out (3 s) for the first datagram;
    /// raises RealtimeStateException
    /// when none comes, else marks the receiver as receiving.
    void waitForReceiver();

    /// Drops every datagram already waiting, undecoded.
    void flush();

    bool isReceiving() const { return is_receiving_; }

    // --- the stream across connections ----------------------------------------
    // A controller forgets the stream with the connection it was asked for
    // on: each connection made again asks for it anew, with what the last
    // start asked for.

    using Subscription = StateSubscription;
    /// Held by whoever asks the controller for the stream or ends it (a
    /// start, a stop, a renewal after a connection), so that a renewal on
    /// the command channel's thread never crosses the application's start or
    /// stop. Never held while waiting for another thread.
    std::unique_lock<std::mutex> lockSubscription() { return std::unique_lock<std::mutex>(subscription_mutex_); }
    /// A start received its first packet: the stream runs, and is asked for
    /// again on every connection until it ends.
    void subscribed(Subscription subscription);
    /// The stream to ask for again, while one is wanted.
    std::optional<Subscription> subscription() const;
    /// The stream ends (stopped by the application, or the robot
    /// disconnected): the socket closes, and nothing is asked for again.
    void endStream();
    /// The connection the stream came over is closed and the next one asks
    /// for it again: the socket closes meanwhile, and updates raise
    /// RealtimeStateException with `cause`.
    void interrupt(std::string cause);
    /// The stream could not be had again: it ends, and updates raise
    /// RealtimeStateException with `cause` until a start succeeds.
    void lose(std::string cause);
    /// The controller took up the stream again on a new connection.
    void resume();
    /// What an update raises while no stream runs: the cause of an
    /// interruption or loss, else that no stream was started.
    std::string notReceivingText() const;
    const std::set<std::string>& getRecipesSet() const { return recipes_set_; }
    /// Size in bytes of one packet of the current recipe.
    std::size_t packetSize() const { return packet_size_; }

    void start(std::error_code& ec, bool allowAnyPort) override;
    void stop() override;

    /// Appends the elements of the double-array field `name` to the emptied
    /// `values`: 0, or -1 when there is no such array field. Raises
    /// RealtimeStateException when the socket is not bound.
    int getDataAsVector(const std::string& name, std::vector<double>& values);

    /// Copies field `name` into `out` when it holds exactly the alternative T:
    /// 0, else -1 with `out` untouched. The copy is taken under `mutex_`.
    template <class T>
    int readField(const std::string& name, T& out) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = state_data_.find(name);
        if (found == state_data_.end()) return -1;
        const T* value = std::get_if<T>(&found->second);
        if (value == nullptr) return -1;
        out = *value;
        return 0;
    }

    /// Decodes a datagram that has been received: when it holds a whole packet
    /// its first packetSize() bytes are decoded, otherwise nothing. The receive
    /// paths use this; it needs no socket.
    void handleDatagram(const char* data, std::size_t size);

private:
    void _handle_msg(const char* packet, std::size_t size);

    internal::TimeoutSetting timeouts_;
    std::atomic<bool> is_receiving_{false};
    internal::RtFieldTable state_data_;
    std::vector<std::string> recipe_;
    std::set<std::string> recipes_set_;
    std::size_t packet_size_ = internal::kMaxStatePacket;
    mutable std::mutex mutex_;
    // The table entry of each recipe field in packet order; entries of an
    // unordered_map stay put, so a packet decodes without a single lookup.
    std::vector<internal::RtFieldValue*> slots_;
    std::mutex subscription_mutex_;
    // Guarded by mutex_.
    std::optional<Subscription> subscription_;
    std::string not_receiving_cause_;
};

namespace internal {

/// Reads one field's wire form from `data` into `value`, by the alternative
/// `value` holds, and returns the bytes it took. Raises std::runtime_error
/// when `size` is shorter than the field, and RealtimeMotionException (after
/// storing the flags) for a set fault flag.
std::size_t loadField(RtFieldValue& value, const char* data, std::size_t size);

}  // namespace internal
}  // namespace qorvex
