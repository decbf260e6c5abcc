#pragma once

#include <memory>
#include <string>

#include "lifetime/timeouts.h"
#include "network/xservice.h"
#include "udp/state_subscription.h"

namespace qorvex {

// Held by pointer: the state receiver's socket headers stay in the sources
// that use it.
class DataReceiver;

namespace internal {

// A robot's state stream: the receiver it owns, and what the stream asks of
// the controller when it ends and when a connection is made anew. The
// receiver's subscription lock (DataReceiver::lockSubscription) keeps a
// start, a stop and a renewal of the stream apart.
class RobotStateStream {
public:
    // Asks the controller over `service` and, when the stream is opened
    // again, starts `rtService` (the real-time command socket) anew; both
    // outlive this.
    RobotStateStream(XService& service, XService& rtService);
    ~RobotStateStream();

    RobotStateStream(const RobotStateStream&) = delete;
    RobotStateStream& operator=(const RobotStateStream&) = delete;

    // The receiver, for as long as this lives.
    DataReceiver& receiver() const { return *receiver_; }

    // A connection is made anew: a stream that ran is interrupted until the
    // connection is completed (renew).
    void interrupt();
    // Ends the stream, if it runs or waits for a connection to come back:
    // the controller is asked to stop publishing when it runs. Never throws.
    void stop() noexcept;
    // The controller forgets the state stream with the connection: asks it
    // again for the stream the receiver wants, over the new connection
    // (`reopen`: the receiver's socket closed with the old one, and binds
    // again). A failure, or `failureBefore` when set, ends the stream with
    // that cause. Never throws.
    void renew(bool reopen, const std::string& failureBefore) noexcept;

private:
    // The requests of a renewal; what failed, empty when none did.
    std::string _askFor(const StateSubscription& wanted, bool reopen);

    XService& service_;
    XService& rtService_;
    const std::unique_ptr<DataReceiver> receiver_;
};

}  // namespace internal
}  // namespace qorvex
