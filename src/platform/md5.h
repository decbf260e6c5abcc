#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qorvex::internal {

// The MD5 digest of the bytes as 32 lower-case hexadecimal digits: OpenSSL's
// on Linux, the system's hashing on Windows. Throws std::runtime_error when
// the digest cannot be made.
std::string md5Hex(std::string_view bytes);

// Two lower-case hexadecimal digits per byte.
std::string hexDigits(const unsigned char* bytes, std::size_t count);

}  // namespace qorvex::internal
