#include "udp/local_address.h"

#include <asio/ip/address.hpp>

#include "tanduSDK/exception.h"

namespace qorvex::internal {

const std::string& requireLocalAddress(const std::string& localIP) {
    if (localIP.empty()) return localIP;
    // The UDP sockets are IPv4 ones: an IPv6 address (a mapped IPv4 one
    // included) would be announced to the controller and fail only at the
    // sockets, with the real-time controller left without its command socket.
    asio::error_code notAnAddress;
    asio::ip::make_address_v4(localIP, notAnAddress);
    if (notAnAddress) throw NetworkException(getExceptionStr(14) + " (" + localIP + ": not an IPv4 address)");
    return localIP;
}

}  // namespace qorvex::internal
