#pragma once

// The local address a robot and its real-time controller bind their UDP
// sockets to and announce to the controller.

#include <string>

namespace qorvex::internal {

// `localIP`; throws NetworkException naming it when it is not empty and no
// IPv4 address in dotted form (an IPv6 address, "::ffff:127.0.0.3" and
// "fe80::1%lo" included): such an address would be announced to the
// controller and only the sockets, which are IPv4 ones, would fail, later.
// Empty stands for the address the command connection goes out from.
const std::string& requireLocalAddress(const std::string& localIP);

}  // namespace qorvex::internal
