#pragma once

// The controller's real-time state packet layout, written from the wire
// format alone: header-less, "ts" and "errors" first, then the published
// fields exactly as they were requested (in that order, a repeated name laid
// out again), every value little-endian.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandu::sim {

enum class WireType {
    boolean,  // 1 byte
    float64,  // 8 bytes
    byte,     // 1 byte
    uint64,   // 8 bytes
    doubles5,
    doubles6,
    doubles7,
    doubles16,
    errors,  // 20 flag bytes
    bools7,
    bools3,
};

std::size_t wireSize(WireType type);

// The type of a state field on an arm with `axes` joints (6 and 5 have their
// own layouts, any other count publishes the 7-axis one); nullopt when such
// an arm does not publish the field.
std::optional<WireType> stateFieldType(const std::string& name, int axes);

// Little-endian encoders for building field values.
std::string encodeU64(std::uint64_t value);
std::string encodeDouble(double value);
std::string encodeDoubles(const std::vector<double>& values);

// One field of a layout with its current wire bytes.
struct StateSlot {
    std::string name;
    WireType type;
    std::string bytes;    // exactly wireSize(type) bytes
    bool pinned = false;  // set by a test: the simulated robot leaves it alone
};

// A packet layout and the values the controller would publish in it.
class StateLayout {
public:
    // "ts", "errors", then every name of `fields` in order, also one of
    // those two or a name given twice: a controller lays out what it is
    // asked for. nullopt when a name is not published by such an arm.
    static std::optional<StateLayout> make(const std::vector<std::string>& fields, int axes);

    std::size_t size() const;
    const std::vector<StateSlot>& slots() const { return slots_; }

    // Replaces a field's bytes (cut or zero-padded to its size) in every slot
    // of that name; false when the layout has no such field.
    bool set(const std::string& name, const std::string& bytes);
    void setTimestamp(std::uint64_t ts);
    // Marks every slot of `name` as a test's value, which setSimulated then
    // leaves alone; false when the layout has no such field.
    bool pin(const std::string& name);
    // Writes the robot's values into the unpinned slots of `name` in place,
    // allocating nothing: `count` doubles, cut or zero-padded to the slot.
    void setSimulated(const char* name, const double* values, std::size_t count);
    void setErrorFlag(int flag, std::uint8_t value);
    void clearErrorFlags();

    std::string packet() const;
    // The packet written over `out`, which allocates nothing once `out` has
    // held a packet this large: for the publisher's cycle.
    void writePacket(std::string& out) const;

private:
    // Calls `change` on each slot of `name`; false when there is none.
    template <class Change>
    bool forEachSlot(const std::string& name, Change&& change);
    std::vector<StateSlot> slots_;
};

}  // namespace tandu::sim
