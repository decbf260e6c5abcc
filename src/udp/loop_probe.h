#pragma once

// Marks in one cycle of the real-time control loop, for measuring the loop
// from outside (benchmarks). A probe is called on the loop thread at each
// mark; while none is set the loop reads no clock and calls nothing.

namespace qorvex::internal {

enum class LoopMark {
    packetInHand,    // the receive that delivered the cycle's state packet returned
    callbackStart,   // the application's callback (a ready-made move's step) begins
    callbackEnd,     // and has returned
    handedToSocket,  // the command packet is encoded; its send call begins
};

using LoopProbe = void (*)(LoopMark mark);

}  // namespace qorvex::internal
