#include "udp/local_address.h"

#include <asio/ip/address.hpp>

#include "tanduSDK/exception.h"

namespace qorvex::internal {

const std::string& requireLocalAddress(const std::string& localIP) {
    if (localIP.empty()) return localIP;
    asio::error_code notAnAddress;
    asio::ip::make_address(localIP, notAnAddress);
    if (notAnAddress) throw NetworkException(getExceptionStr(14) + " (" + localIP + ": not an IP address)");
    return localIP;
}

}  // namespace qorvex::internal
