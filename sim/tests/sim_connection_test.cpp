// Connection life of the simulated controller: addresses of their own per
// test, dropping, refusing and accepting again, and clean shutdown.

#include <gtest/gtest.h>

#include <set>

#include "raw_client.h"
#include "sim/server/sim_controller.h"

namespace tandu::sim::testing {
namespace {

TEST(SimConnection, ControllersInOneProcessTakeDistinctAddresses) {
    std::vector<std::unique_ptr<SimController>> sims;
    std::set<std::string> addresses;
    for (int i = 0; i < 3; ++i) {
        sims.push_back(SimController::startOnFreeAddress());
        addresses.insert(sims.back()->address());
    }
    EXPECT_EQ(addresses.size(), 3u);
    // An address in use cannot be taken by a second controller.
    SimController::Options options;
    options.address = sims[0]->address();
    EXPECT_THROW(SimController{options}, std::system_error);
    // Released addresses can be bound again at once.
    sims[0].reset();
    EXPECT_NO_THROW(SimController{options});
    // Never reachable from beyond this machine.
    for (const char* outside : {"0.0.0.0", "192.168.1.10", "not an address"}) {
        options.address = outside;
        EXPECT_THROW(SimController{options}, std::invalid_argument) << outside;
    }
}

TEST(SimConnection, DropRefuseAndAcceptAgain) {
    auto sim = SimController::startOnFreeAddress();
    RawClient command(sim->address(), 6666);
    RawClient transfer(sim->address(), 7777);
    RawClient realtime(sim->address(), 1337);
    ASSERT_TRUE(sim->waitForConnections(1, kStallDeadline, Channel::realtime));

    sim->dropConnections();
    EXPECT_TRUE(command.waitClosed());
    EXPECT_TRUE(transfer.waitClosed());
    EXPECT_TRUE(realtime.waitClosed());
    EXPECT_EQ(sim->openConnections(), 0u);

    sim->stopListening();
    EXPECT_FALSE(sim->listening());
    for (unsigned short port : {6666, 7777, 1337}) {
        std::error_code ec;
        EXPECT_FALSE(RawClient::tryConnect(sim->address(), port, ec)) << port;
        EXPECT_EQ(ec, asio::error::connection_refused) << port;
    }
#if defined(__linux__)
    // A controller that stopped listening keeps its address: another one
    // (another test program looking for a free address) cannot take it, and
    // so cannot make resuming fail.
    SimController::Options options;
    options.address = sim->address();
    EXPECT_THROW(SimController{options}, std::system_error);
#endif

    ASSERT_TRUE(sim->resumeListening());
    EXPECT_TRUE(sim->listening());
    RawClient again(sim->address(), 6666);
    ASSERT_TRUE(sim->waitForAccepted(2, kStallDeadline));
    again.send(std::string(R"({"g":{"x":null},"id":1})") + '\r');
    EXPECT_EQ(again.read().value_or(""), R"({"g":{"x":0},"id":1})");
    EXPECT_EQ(sim->requests().back().connection, 4u);  // the fourth connection accepted
}

// A killed controller's address stays this program's until the controller
// started again in its place takes it: nothing listens there meanwhile, and
// no other controller (of a test program beside this one) starts there.
TEST(SimConnection, AKilledControllersAddressWaitsForItsRestart) {
    SimController::Options options;
    options.identity.id = "restarted";
    auto sim = SimController::startOnFreeAddress();
    const std::string address = sim->address();
    RawClient client(address, 6666);
    client.send(std::string(R"({"g":{"x":null},"id":1})") + '\r');
    ASSERT_TRUE(client.read());

    AddressClaim claim = SimController::kill(std::move(sim));
    EXPECT_TRUE(client.waitClosed());
    std::error_code ec;
    EXPECT_FALSE(RawClient::tryConnect(address, 6666, ec));
    options.address = address;
#if defined(__linux__)
    EXPECT_THROW(SimController{options}, std::system_error);
#endif

    options.address = "127.0.0.1";  // the claim's address is taken instead
    SimController restarted(options, std::move(claim));
    EXPECT_EQ(restarted.address(), address);
    EXPECT_EQ(restarted.options().identity.id, "restarted");
    RawClient again(address, 6666);
    EXPECT_TRUE(restarted.waitForConnections(1, kStallDeadline));
    EXPECT_EQ(restarted.requests().size(), 0u);  // nothing of the killed one's log
}

TEST(SimConnection, ShutdownWithClientsAndPendingRepliesIsClean) {
    auto sim = SimController::startOnFreeAddress();
    RawClient client(sim->address(), 6666);
    sim->script("k", Reply::withCode(1).after(std::chrono::hours(1)));
    client.send(std::string(R"({"g":{"k":null},"id":1})") + '\r');
    ASSERT_TRUE(sim->waitForRequest("k", kStallDeadline));
    const auto start = Clock::now();
    sim.reset();
    // Not held by the reply an hour away.
    EXPECT_LT(Clock::now() - start, kStallDeadline);
    EXPECT_TRUE(client.waitClosed());
}

}  // namespace
}  // namespace tandu::sim::testing
