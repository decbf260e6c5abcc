/*
 * Turns the controller's datagrams into a table of named values. setRecipe() fixes the field order
 * and points slots_ at the table entries; after that each update hands its datagram to
 * handleDatagram(), which walks the slots and lets loadField() decode the bytes by the type each
 * entry already holds. One mutex guards the table's contents, the subscription and the cause of an
 * interruption, while the receiving flag is atomic. interrupt(), lose() and endStream() all close
 * the socket and differ in what they leave behind: the subscription and a cause, a cause alone, or
 * neither.
 */
#include "udp/data_receiver.h"
#include "errors/exception_texts.h"
#include "reply/error_codes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "platform/datagram_batch.h"
#include "tanduSDK/error_code.h"
#include "tanduSDK/exception.h"

namespace qorvex {

using namespace internal::error_codes;
namespace internal {
namespace {

[[noreturn]] void throwShortRead() { throw std::runtime_error("read form input stream error"); }

// 8-byte values arrive low byte first; a big-endian host turns each around.
void fixByteOrder(void* data, std::size_t count) {
    if (isLittleEndian.load(std::memory_order_relaxed)) return;
    auto* bytes = static_cast<unsigned char*>(data);
    // For seven doubles count is 7: bytes 0 to 7 are reversed, then 8 to 15, up to 48 to 55.
    for (std::size_t i = 0; i < count; ++i) std::reverse(bytes + 8 * i, bytes + 8 * i + 8);
}

template <class T>
std::size_t loadWords(T& out, const char* data, std::size_t size) {
    static_assert(sizeof(T) % 8 == 0, "8-byte words only");
    if (size < sizeof(T)) throwShortRead();
    // A field can start at any offset, for instance right after a one-byte flag, so the bytes are
    // copied rather than read in place as a double.
    std::memcpy(&out, data, sizeof(T));
    fixByteOrder(&out, sizeof(T) / 8);
    return sizeof(T);
}

// A flag byte other than 0 and 1 still means "set"; copying it into a bool
// as it is would make an invalid bool.
template <std::size_t N>
std::size_t loadBools(std::array<bool, N>& out, const char* data, std::size_t size) {
    if (size < N) throwShortRead();
    for (std::size_t i = 0; i < N; ++i) out[i] = data[i] != 0;
    return N;
}

}  // namespace

// The packet carries no type tags: the alternative `value` holds on entry picks the decoding and
// stays the same afterwards.
std::size_t loadField(RtFieldValue& value, const char* data, std::size_t size) {
    return std::visit(overloaded{
                          [&](bool& out) -> std::size_t {
                              if (size < 1) throwShortRead();
                              out = data[0] != 0;
                              return 1;
                          },
                          [&](unsigned char& out) -> std::size_t {
                              if (size < 1) throwShortRead();
                              out = static_cast<unsigned char>(data[0]);
                              return 1;
                          },
                          [&](double& out) { return loadWords(out, data, size); },
                          [&](std::uint64_t& out) { return loadWords(out, data, size); },
                          [&](std::array<double, 5>& out) { return loadWords(out, data, size); },
                          [&](std::array<double, 6>& out) { return loadWords(out, data, size); },
                          [&](std::array<double, 7>& out) { return loadWords(out, data, size); },
                          [&](std::array<double, 16>& out) { return loadWords(out, data, size); },
                          [&](RtErrors& out) -> std::size_t {
                              if (size < RtErrors::kCount) throwShortRead();
                              std::memcpy(out.flags.data(), data, RtErrors::kCount);
                              // Runs after the copy, so readers can see the flags of the fault. A
                              // throw here ends the packet's decoding, and the fields behind
                              // "errors" keep the values they had before it.
                              out.throwOnMotionError();
                              return RtErrors::kCount;
                          },
                          [&](std::array<bool, 7>& out) { return loadBools(out, data, size); },
                          [&](std::array<bool, 3>& out) { return loadBools(out, data, size); },
                      },
                      value);
}

}  // namespace internal

DataReceiver::DataReceiver(const internal::Timeouts& timeouts) : timeouts_(timeouts) {}

DataReceiver::~DataReceiver() { DataReceiver::stop(); }

namespace {
bool isHeaderField(const std::string& name) { return name == "ts" || name == "errors"; }
}  // namespace

std::vector<std::string> DataReceiver::requestedFields(const std::set<std::string>& fields) {
    std::vector<std::string> requested;
    for (const std::string& name : fields) {
        if (!isHeaderField(name)) requested.push_back(name);
    }
    return requested;
}

// Everything is built in locals and moved into the members last, so a -1 leaves the previous
// recipe working. A set of a, b and ts, for example, gives the order ts, errors, a, b.
int DataReceiver::setRecipe(const std::set<std::string>& fields, unsigned short dof) {
    const internal::RtFieldTable& known = internal::stateFieldsFor(dof);

    std::vector<std::string> order{"ts", "errors"};
    const std::vector<std::string> requested = requestedFields(fields);
    order.insert(order.end(), requested.begin(), requested.end());

    internal::RtFieldTable table;
    std::size_t total = 0;
    for (const std::string& name : order) {
        const auto entry = known.find(name);
        if (entry == known.end()) return -1;
        table.emplace(name, entry->second);
        total += internal::variantSize(entry->second);
    }
    // The receive buffers hold kMaxStatePacket bytes, so a longer packet could never arrive whole.
    if (total > internal::kMaxStatePacket) return -1;

    std::vector<internal::RtFieldValue*> slots;
    slots.reserve(order.size());
    for (const std::string& name : order) slots.push_back(&table.find(name)->second);

    // slots_ points into state_data_, so both change under one lock: a decode in between would
    // write through pointers to destroyed entries.
    std::lock_guard<std::mutex> lock(mutex_);
    state_data_ = std::move(table);  // node addresses survive the move
    recipe_ = std::move(order);
    recipes_set_ = fields;
    packet_size_ = total;
    slots_ = std::move(slots);
    return 0;
}

void DataReceiver::handleDatagram(const char* data, std::size_t size) {
    // With a packet size of 100, a datagram of 120 bytes has its first 100 decoded and one of 99
    // is ignored, as is the 0 of a time-out.
    if (size >= packet_size_) _handle_msg(data, packet_size_);
}

void DataReceiver::_handle_msg(const char* packet, std::size_t size) {
    // Held for the whole packet, so readField never copies a half-written field; two separate
    // reads may still see different packets.
    std::lock_guard<std::mutex> lock(mutex_);
    try {
        std::size_t offset = 0;
        for (internal::RtFieldValue* slot : slots_) {
            offset += internal::loadField(*slot, packet + offset, size - offset);
        }
    } catch (const RealtimeControlException&) {
        // Passed on as it is, so that a motion fault is not wrapped as a decoding error.
        throw;
    } catch (const std::runtime_error& e) {
        throw RealtimeControlException(internal::withDetail(internal::getExceptionStr(9), e.what()));
    }
}

std::size_t DataReceiver::updateOnce(Timeout timeout) {
    std::array<char, internal::kMaxStatePacket> buffer{};
    const std::size_t received = _receive(buffer, timeout);
    // Stopped before or during the wait: nothing will arrive on this socket.
    if (received == 0 && !isConnected()) throw RealtimeStateException(notReceivingText());
    handleDatagram(buffer.data(), received);
    return received;
}

std::size_t DataReceiver::updateNewest(Timeout timeout, std::size_t& dropped, internal::LoopProbe probe) {
    dropped = 0;
    if (!isConnected()) throw RealtimeStateException(internal::getExceptionStr(36));
    // Not cleared: only the bytes a receive wrote are read. One more than a
    // batch, so that a full batch keeps its newest while the next is taken.
    std::array<std::array<char, internal::kMaxStatePacket>, internal::kDatagramBatch + 1> buffers;
    std::array<char*, buffers.size()> pointers;
    for (std::size_t i = 0; i < buffers.size(); ++i) pointers[i] = buffers[i].data();
    std::size_t newest = 0;
    // A datagram too short to decode must not hide the whole packet before it.
    const std::size_t received = _receiveNewest(pointers.data(), pointers.size(), internal::kMaxStatePacket,
                                                packetSize(), timeout, newest, dropped);
    if (received == 0) {
        // No bytes means a time-out or a socket closed during the wait; the connection tells
        // which.
        if (!isConnected()) throw RealtimeStateException(internal::getExceptionStr(36));
        return 0;
    }
    // Heard before decoding, so the mark is set even when the packet's fault flags make
    // handleDatagram throw.
    if (probe != nullptr) probe(internal::LoopMark::packetInHand);
    handleDatagram(buffers[newest].data(), received);
    return received;
}

void DataReceiver::waitForReceiver() {
    const auto timeout = timeouts_.get().firstStatePacket;
    // An exception from updateOnce, such as a reported motion fault, leaves before resume(), so
    // the receiver is not marked as receiving.
    if (updateOnce(std::chrono::duration_cast<Timeout>(timeout)) == 0) {
        throw RealtimeStateException(internal::getExceptionStr(8));
    }
    resume();
}

void DataReceiver::subscribed(Subscription subscription) {
    std::lock_guard<std::mutex> lock(mutex_);
    subscription_ = std::move(subscription);
}

std::optional<DataReceiver::Subscription> DataReceiver::subscription() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return subscription_;
}

void DataReceiver::endStream() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        subscription_.reset();
        not_receiving_cause_.clear();
    }
    stop();
}

void DataReceiver::interrupt(std::string cause) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Stored before the socket closes, so that an updateOnce woken by the closing finds this
        // cause to report.
        not_receiving_cause_ = std::move(cause);
    }
    stop();
}

void DataReceiver::lose(std::string cause) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Unlike after interrupt(), nothing is left for a renewal to ask for.
        subscription_.reset();
        not_receiving_cause_ = std::move(cause);
    }
    stop();
}

void DataReceiver::resume() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        not_receiving_cause_.clear();
    }
    is_receiving_ = true;
}

std::string DataReceiver::notReceivingText() const {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!not_receiving_cause_.empty()) return not_receiving_cause_;
    }
    return internal::getExceptionStr(7);
}

void DataReceiver::flush() {
    // The contents are never read, so the buffer needs no clearing; a receive of 0 bytes ends the
    // loop.
    std::array<char, internal::kMaxStatePacket> buffer;
    while (_receiveQueued(buffer) != 0) {
    }
}

void DataReceiver::start(std::error_code& ec, bool allowAnyPort) { UdpService::start(ec, allowAnyPort); }

// The subscription and the cause are left alone here, which lets interrupt() close the socket and
// still have the stream renewed later.
void DataReceiver::stop() {
    UdpService::stop();
    is_receiving_ = false;
}

int DataReceiver::getDataAsVector(const std::string& name, std::vector<double>& values) {
    if (!isConnected()) {
        throw RealtimeStateException(internal::apiErrorCategory().message(internal::kNetworkError));
    }
    // Cleared after the connection check: that throw leaves the caller's values untouched, while
    // an unknown or unsuitable field leaves them empty.
    values.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = state_data_.find(name);
    if (found == state_data_.end()) return -1;
    return std::visit(
        internal::overloaded{
            [&](const auto& array) -> int {
                using T = std::decay_t<decltype(array)>;
                // The lambda is instantiated for every alternative, and scalars have no begin(),
                // so the choice is made at compile time. Arrays of bool end in -1 as well.
                if constexpr (std::is_same_v<T, std::array<double, 5>> || std::is_same_v<T, std::array<double, 6>> ||
                              std::is_same_v<T, std::array<double, 7>> || std::is_same_v<T, std::array<double, 16>>) {
                    values.assign(array.begin(), array.end());
                    return 0;
                } else {
                    return -1;
                }
            },
        },
        found->second);
}

}  // namespace qorvex
