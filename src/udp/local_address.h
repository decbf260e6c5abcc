#pragma once

// The local address a robot and its real-time controller bind their UDP
// sockets to and announce to the controller.

#include <string>

namespace qorvex::internal {

// Throws NetworkException naming `localIP` when it is not empty and no IP
// address: such an address would be announced to the controller and only
// the socket's bind would fail, later. Empty stands for the address the
// command connection goes out from.
void requireLocalAddress(const std::string& localIP);

}  // namespace qorvex::internal
