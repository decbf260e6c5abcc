#pragma once

// The base of the motion controllers is public: the real-time controller an
// application holds derives from it.
#include "tanduSDK/motion_control.h"
