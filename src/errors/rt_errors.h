#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace qorvex {
namespace internal {

/// The controller's real-time motion fault flags: byte i is fault i, as it
/// arrives in the "errors" state field and in error datagrams. Any non-zero
/// byte means the fault is present.
struct RtErrors {
    static constexpr std::size_t kCount = 20;

    std::array<unsigned char, kCount> flags{};

    /// Text of fault `i` in the current message language (what to check,
    /// followed by the fault's name); empty for `i` beyond the last fault.
    static std::string makeErrorMessage(unsigned int i);

    /// Throws RealtimeMotionException for the lowest fault present; returns
    /// when none is.
    void throwOnMotionError() const;

    friend bool operator==(const RtErrors& a, const RtErrors& b) { return a.flags == b.flags; }
    friend bool operator!=(const RtErrors& a, const RtErrors& b) { return !(a == b); }
};

static_assert(sizeof(RtErrors) == RtErrors::kCount, "RtErrors is exactly its wire bytes");

}  // namespace internal
}  // namespace qorvex
