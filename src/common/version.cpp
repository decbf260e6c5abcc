/*
 * Parses, compares and prints version numbers, and holds two records for the whole process: the
 * library's own version and the oldest controller version accepted. Parsing goes part by part
 * through readInt, which moves the cursor only on success, so a bad part ends the reading and
 * leaves the rest at 0.
 */
#include "common/version.h"

#include <cctype>
#include <charconv>

#include <tanduSDK/build_info.h>

#include "lifetime/never_destroyed.h"

namespace qorvex {
namespace internal {
namespace version {

namespace {

// Reads one "%d" the way scanf does (leading blanks, optional sign), but a
// number that does not fit an int ends the parse instead of being undefined:
// the version text comes from the controller.
bool readInt(const char*& cursor, const char* end, int& out) {
    while (cursor != end && std::isspace(static_cast<unsigned char>(*cursor))) ++cursor;
    const char* digits = cursor;
    if (digits != end && *digits == '+') {
        ++digits;
        // std::from_chars takes a minus but no plus, so the plus is skipped by hand; without this
        // test "+-5" would then read as -5.
        if (digits != end && *digits == '-') return false;
    }
    int value = 0;
    const auto [next, error] = std::from_chars(digits, end, value);
    if (error != std::errc()) return false;
    out = value;
    cursor = next;
    return true;
}

}  // namespace

Version::Version(const std::string& text) {
    const char* cursor = text.data();
    const char* const end = text.data() + text.size();
    int* const parts[] = {&major, &minor, &patch, &build};
    for (std::size_t i = 0; i < 4; ++i) {
        if (i > 0) {
            if (cursor == end || *cursor != '.') return;
            ++cursor;
        }
        if (!readInt(cursor, end, *parts[i])) return;
    }
}

// 2.3.0 becomes 2003000000. The casts come before the multiplication because major 3 would already
// overflow a 32-bit int. The order holds while minor, patch and build stay below 1000.
std::int64_t Version::asNumber() const {
    return static_cast<std::int64_t>(major) * 1000000000 + static_cast<std::int64_t>(minor) * 1000000 +
           static_cast<std::int64_t>(patch) * 1000 + static_cast<std::int64_t>(build);
}

std::string Version::asShortStr() const {
    std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!tag.empty()) text += "." + tag;
    return text;
}

// The tag stands before the build: 1.2.3 with tag "rc" and build 4 gives "1.2.3.rc.4".
std::string Version::asLongStr() const { return asShortStr() + "." + std::to_string(build); }

Version makeCurrentVersion() {
    Version version;
    version.major = TANDUSDK_VERSION_MAJOR;
    version.minor = TANDUSDK_VERSION_MINOR;
    version.patch = TANDUSDK_VERSION_PATCH;
    version.build = 0;
    // The time this source was compiled, not the time of the whole build.
    version.buildTime = __DATE__ " " __TIME__;
    version.builtBy = "tanduSDK";
    return version;
}

namespace {
const NeverDestroyed<Version> currentRecord{makeCurrentVersion()};
const NeverDestroyed<Version> requiredRecord{std::string("2.3.0")};
}  // namespace

// These references must stay below the records: objects in one source file are initialized in
// order of definition.
const Version& v = currentRecord.get();
const Version& tanduMinVersion = requiredRecord.get();

const Version& current() { return v; }
const Version& tanduRequired() { return tanduMinVersion; }

}  // namespace version
}  // namespace internal
}  // namespace qorvex
