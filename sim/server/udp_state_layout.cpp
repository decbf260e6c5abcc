/*
 * Keeps one byte string per published field, so that building a packet is a plain concatenation. A
 * static table gives each name its wire type, stateFieldType fits that to the axis count, and
 * StateLayout::make turns the requested names into zero-filled slots. The setters then look slots
 * up by name and rewrite their bytes without changing their length, so the packet size is settled
 * once make returns. Nothing here takes a lock: a layout shared between threads relies on its
 * owner's.
 */
#include "sim/server/udp_state_layout.h"

#include <cstring>
#include <map>

namespace tandu::sim {
namespace {

// The field list of a 7-axis arm with the size class of each field; "J" marks
// joint-sized arrays, which follow the axis count.
struct FieldInfo {
    // For a joint-sized field this is the 7-axis type, which stateFieldType replaces on 5 and 6
    // axes.
    WireType type;
    bool jointSized;
    // False withholds the field from a 5-axis arm only; a 6-axis arm still publishes it.
    bool onFiveAxis;
};

const std::map<std::string, FieldInfo>& fieldInfo() {
    // Built on the first call, once even if several threads arrive together, and constant
    // afterwards, so lookups need no lock.
    static const std::map<std::string, FieldInfo> info{
        {"ts", {WireType::uint64, false, true}},
        {"errors", {WireType::errors, false, true}},
        {"q_m", {WireType::doubles7, true, true}},
        {"q_c", {WireType::doubles7, true, true}},
        {"dq_m", {WireType::doubles7, true, true}},
        {"dq_c", {WireType::doubles7, true, true}},
        {"ddq_m", {WireType::doubles7, true, false}},
        {"ddq_c", {WireType::doubles7, true, true}},
        {"pos_m", {WireType::doubles16, false, true}},
        {"pos_abc_m", {WireType::doubles6, false, true}},
        {"pos_c", {WireType::doubles16, false, true}},
        {"pos_vel_m", {WireType::doubles6, false, false}},
        {"pos_vel_c", {WireType::doubles6, false, true}},
        {"pos_acc_m", {WireType::doubles6, false, false}},
        {"pos_acc_c", {WireType::doubles6, false, true}},
        {"ex_q_m", {WireType::doubles6, false, true}},
        {"ex_dq_m", {WireType::doubles6, false, true}},
        {"ex_motor_m", {WireType::doubles6, false, true}},
        {"psi_m", {WireType::float64, false, true}},
        {"psi_c", {WireType::float64, false, true}},
        {"psi_vel_c", {WireType::float64, false, true}},
        {"psi_acc_c", {WireType::float64, false, true}},
        {"tau_m", {WireType::doubles7, true, true}},
        {"tau_c", {WireType::doubles7, true, true}},
        {"tau_filtered_m", {WireType::doubles7, true, true}},
        {"tau_vel_c", {WireType::doubles7, true, true}},
        {"tau_ext_base", {WireType::doubles6, false, true}},
        {"tau_ext_stiff", {WireType::doubles6, false, true}},
        {"theta_m", {WireType::doubles7, true, true}},
        {"theta_vel_m", {WireType::doubles7, true, true}},
        {"motor_tau", {WireType::doubles7, true, true}},
        {"motor_tau_filtered", {WireType::doubles7, true, true}},
        {"motion_mode", {WireType::byte, false, true}},
        {"control_mode", {WireType::byte, false, true}},
        {"io_keypad", {WireType::bools7, false, false}},
        {"weld_current", {WireType::float64, false, true}},
        {"weaving_state", {WireType::bools3, false, true}},
    };
    return info;
}

// Shifting makes the result independent of the host's byte order: 0x0102 becomes 02 01 and six
// zero bytes.
void appendLittleEndian(std::string& out, std::uint64_t bits) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

}  // namespace

std::size_t wireSize(WireType type) {
    // Without a default label a compiler can warn about a new WireType that has no size here.
    switch (type) {
        case WireType::boolean:
            return 1;
        case WireType::float64:
            return 8;
        case WireType::byte:
            return 1;
        case WireType::uint64:
            return 8;
        case WireType::doubles5:
            return 40;
        case WireType::doubles6:
            return 48;
        case WireType::doubles7:
            return 56;
        case WireType::doubles16:
            return 128;
        case WireType::errors:
            return 20;
        case WireType::bools7:
            return 7;
        case WireType::bools3:
            return 3;
    }
    return 0;
}

std::optional<WireType> stateFieldType(const std::string& name, int axes) {
    const auto found = fieldInfo().find(name);
    if (found == fieldInfo().end()) return std::nullopt;
    const FieldInfo& info = found->second;
    // Must come before the size is chosen: "ddq_m" is refused on 5 axes but is doubles6 on 6.
    if (axes == 5 && !info.onFiveAxis) return std::nullopt;
    if (!info.jointSized) return info.type;
    if (axes == 6) return WireType::doubles6;
    if (axes == 5) return WireType::doubles5;
    return WireType::doubles7;
}

std::string encodeU64(std::uint64_t value) {
    std::string out;
    appendLittleEndian(out, value);
    return out;
}

std::string encodeDouble(double value) {
    std::uint64_t bits = 0;
    // Copies the bit pattern, where a cast would convert the number: 1.0 goes out as six zero
    // bytes, then F0 3F.
    std::memcpy(&bits, &value, sizeof bits);
    return encodeU64(bits);
}

std::string encodeDoubles(const std::vector<double>& values) {
    std::string out;
    for (double v : values) out += encodeDouble(v);
    return out;
}

// On 6 axes {"q_m", "ts"} gives slots of 8, 20, 48 and 8 bytes, 84 in all. One unpublished name
// discards the whole layout, and the total is not limited here.
std::optional<StateLayout> StateLayout::make(const std::vector<std::string>& fields, int axes) {
    StateLayout layout;
    std::vector<std::string> order{"ts", "errors"};
    order.insert(order.end(), fields.begin(), fields.end());
    for (const auto& name : order) {
        const auto type = stateFieldType(name, axes);
        if (!type) return std::nullopt;
        layout.slots_.push_back({name, *type, std::string(wireSize(*type), '\0')});
    }
    return layout;
}

std::size_t StateLayout::size() const {
    std::size_t total = 0;
    for (const auto& slot : slots_) total += slot.bytes.size();
    return total;
}

template <class Change>
bool StateLayout::forEachSlot(const std::string& name, Change&& change) {
    bool found = false;
    for (auto& slot : slots_) {
        // The search goes on after a match, because a name requested twice has two slots that must
        // carry the same value.
        if (slot.name != name) continue;
        change(slot);
        found = true;
    }
    return found;
}

bool StateLayout::set(const std::string& name, const std::string& bytes) {
    return forEachSlot(name, [&](StateSlot& slot) {
        slot.bytes = bytes;
        // Restores the slot's fixed length; without this a short or long value would shift each
        // field after it.
        slot.bytes.resize(wireSize(slot.type), '\0');
    });
}

// Pinning holds back setSimulated only; set and the setters built on it still write the slot.
bool StateLayout::pin(const std::string& name) {
    return forEachSlot(name, [](StateSlot& slot) { slot.pinned = true; });
}

void StateLayout::setSimulated(const char* name, const double* values, std::size_t count) {
    for (auto& slot : slots_) {
        if (slot.pinned || slot.name != name) continue;
        // The slot decides how many values go out: a 48-byte slot takes 6, so a seventh is
        // dropped. A slot under 8 bytes takes none and stays as it is.
        const std::size_t doubles = slot.bytes.size() / sizeof(double);
        for (std::size_t i = 0; i < doubles; ++i) {
            std::uint64_t bits = 0;
            // Past `count` the bits stay zero, so the slot ends in 0.0 and not in values of an
            // earlier cycle.
            if (i < count) std::memcpy(&bits, &values[i], sizeof bits);
            for (std::size_t b = 0; b < sizeof bits; ++b) {
                slot.bytes[8 * i + b] = static_cast<char>((bits >> (8 * b)) & 0xFF);
            }
        }
    }
}

void StateLayout::setTimestamp(std::uint64_t ts) { set("ts", encodeU64(ts)); }

void StateLayout::setErrorFlag(int flag, std::uint8_t value) {
    // Keeps the index inside the 20-byte slot; other flags are ignored without notice.
    if (flag < 0 || flag >= 20) return;
    forEachSlot("errors",
                [&](StateSlot& slot) { slot.bytes[static_cast<std::size_t>(flag)] = static_cast<char>(value); });
}

// The zero padding in set does the clearing, across all 20 bytes.
void StateLayout::clearErrorFlags() { set("errors", std::string()); }

std::string StateLayout::packet() const {
    std::string out;
    out.reserve(size());
    writePacket(out);
    return out;
}

void StateLayout::writePacket(std::string& out) const {
    out.clear();
    for (const auto& slot : slots_) out += slot.bytes;
}

}  // namespace tandu::sim
