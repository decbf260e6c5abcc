#pragma once

// Winsock 2, which must come before <windows.h> (that would bring the old
// Winsock 1 declarations otherwise).
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/windows/windows_api.h"
