#pragma once

#include <cstdint>
#include <string>

namespace qorvex {
namespace internal {
namespace version {

/// A four-part version number with build texts. Comparisons look at the
/// numbers only, weighted 10^9, 10^6, 10^3 and 1.
struct Version {
    int major = 0;
    int minor = 0;
    int patch = 0;
    int build = 0;
    std::string tag;
    std::string buildTime;
    std::string builtBy;

    Version() = default;
    /// Reads "major.minor.patch.build" from the start of `text`; reading stops
    /// at the first part that is not a number in range, and the parts after it
    /// stay 0. The texts stay empty.
    explicit Version(const std::string& text);

    std::int64_t asNumber() const;
    /// "major.minor.patch", then ".tag" when the tag is not empty.
    std::string asShortStr() const;
    /// asShortStr(), then ".build".
    std::string asLongStr() const;

    bool operator<(const Version& other) const { return asNumber() < other.asNumber(); }
    bool operator>(const Version& other) const { return asNumber() > other.asNumber(); }
    bool operator<=(const Version& other) const { return asNumber() <= other.asNumber(); }
    bool operator>=(const Version& other) const { return asNumber() >= other.asNumber(); }
    bool operator==(const Version& other) const { return asNumber() == other.asNumber(); }
    bool operator!=(const Version& other) const { return asNumber() != other.asNumber(); }
};

// Never destroyed: robots read them while the process exits.
/// The library's own version record.
extern const Version& v;
/// The oldest controller software the library works with (2.3.0).
extern const Version& tanduMinVersion;

Version makeCurrentVersion();
const Version& current();
const Version& tanduRequired();

}  // namespace version
}  // namespace internal
}  // namespace qorvex
