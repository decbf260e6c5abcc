#include "udp/local_address.h"

#include <asio/ip/address.hpp>

#include "tanduSDK/exception.h"

namespace qorvex::internal {

void requireLocalAddress(const std::string& localIP) {
    if (localIP.empty()) return;
    asio::error_code notAnAddress;
    asio::ip::make_address(localIP, notAnAddress);
    if (notAnAddress) throw NetworkException(getExceptionStr(14) + " (" + localIP + ": not an IP address)");
}

}  // namespace qorvex::internal
