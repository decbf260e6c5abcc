// Requests the controller answers twice under one id: an acknowledgement,
// then a result that may come at once, between the caller's two waits, late
// or never.

#include <vector>

#include "xservice_fixture.h"

namespace tandu::test {
namespace xservice_answered_twice_test {

using qorvex::internal::testing::XServiceProbe;

constexpr const char* kKey = "test.twice";

Json::Value secondMessage(const Json::Value& id, int value) {
    Json::Value message;
    message["c"][kKey] = value;
    message["id"] = id;
    return message;
}

class AnsweredTwiceTest : public XServiceTest {
protected:
    void SetUp() override {
        XServiceTest::SetUp();
        qorvex::internal::testing::changeTimeouts(*service_, [](auto& t) { t.request = kStallDeadline; });
    }
    // Messages sent before the reply of this request have been read once it returns.
    void roundTrip() {
        Json::Value reply;
        std::error_code ec;
        service_->command("test.other", Json::Value(), reply, ec, kStallDeadline);
        ASSERT_FALSE(ec) << ec.value();
    }
    std::uint64_t ask(std::error_code& ec, Json::Value& first) {
        std::uint64_t id = 0;
        first = service_->commandAnsweredTwice(kKey, Json::Value(), id, ec, kStallDeadline);
        return id;
    }
};

// When the controller's later messages come, and their values: the first is
// the second answer, and any further one must neither replace it nor stay
// kept.
enum class Arrival { rightBehindTheFirst, betweenTheWaits };
struct LaterMessages {
    const char* name;
    Arrival arrival;
    std::vector<int> values;
};

class AnsweredTwiceLaterTest : public AnsweredTwiceTest, public ::testing::WithParamInterface<LaterMessages> {};

TEST_P(AnsweredTwiceLaterTest, SecondMessageIsKeptApartAndNeverReplaced) {
    const LaterMessages& c = GetParam();
    const bool between = c.arrival == Arrival::betweenTheWaits;
    connect();
    if (between) {
        sim_->script(kKey, sim::Reply::withCode(1));
    } else {
        // In one write with the acknowledgement: often read before the caller
        // has taken the acknowledgement.
        sim_->handle(kKey, [values = c.values](sim::HandlerContext& context) {
            for (int value : values) context.sendLater(secondMessage(context.request.id, value));
            return Json::Value(1);
        });
    }
    // Right behind the first, the race is tried many times.
    const int rounds = between ? 1 : 20;
    for (int round = 0; round < rounds; ++round) {
        std::error_code ec;
        Json::Value first;
        const std::uint64_t id = ask(ec, first);
        ASSERT_FALSE(ec) << ec.value();
        EXPECT_EQ(first, Json::Value(1)) << "round " << round;
        if (between) {
            for (int value : c.values) sim_->push(secondMessage(Json::UInt64(id), value));
        }
        // A single message right behind may still be on its way during the
        // wait; otherwise every message has been read before it.
        if (between || c.values.size() > 1) roundTrip();
        Json::Value second;
        service_->waitRecive(kKey, id, second, ec,
                             between ? std::chrono::milliseconds(1) : std::chrono::milliseconds(kStallDeadline));
        ASSERT_FALSE(ec) << "round " << round << ": " << ec.value();
        EXPECT_EQ(second, Json::Value(c.values.front())) << "round " << round;
        EXPECT_EQ(XServiceProbe::waiting(*service_), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AnsweredTwiceLaterTest,
                         ::testing::Values(LaterMessages{"OneRightBehindTheFirst", Arrival::rightBehindTheFirst, {7}},
                                           LaterMessages{"OneBetweenTheWaits", Arrival::betweenTheWaits, {9}},
                                           LaterMessages{
                                               "TwoRightBehindTheFirst", Arrival::rightBehindTheFirst, {7, 8}},
                                           LaterMessages{"TwoBetweenTheWaits", Arrival::betweenTheWaits, {9, 10}}),
                         [](const ::testing::TestParamInfo<LaterMessages>& info) { return info.param.name; });

TEST_F(AnsweredTwiceTest, NothingIsKeptOnceForgottenOrWhenTheFirstNeverCame) {
    connect();
    // Forgotten with the second message already kept, and before it came.
    sim_->handle(kKey, [](sim::HandlerContext& context) {
        context.sendLater(secondMessage(context.request.id, 7));
        return Json::Value(1);
    });
    std::error_code ec;
    Json::Value first;
    std::uint64_t id = ask(ec, first);
    ASSERT_FALSE(ec) << ec.value();
    roundTrip();
    service_->forget(id);
    EXPECT_EQ(XServiceProbe::waiting(*service_), 0u);

    sim_->script(kKey, sim::Reply::withCode(1));
    id = ask(ec, first);
    ASSERT_FALSE(ec) << ec.value();
    service_->forget(id);
    sim_->push(secondMessage(Json::UInt64(id), 7));
    roundTrip();
    EXPECT_EQ(XServiceProbe::waiting(*service_), 0u);

    // No acknowledgement: nothing waits for a second message.
    sim_->script(kKey, sim::Reply::never());
    std::uint64_t silent = 0;
    service_->commandAnsweredTwice(kKey, Json::Value(), silent, ec, std::chrono::milliseconds(50));
    EXPECT_EQ(ec, apiError(263));
    sim_->push(secondMessage(Json::UInt64(silent), 7));
    roundTrip();
    EXPECT_EQ(XServiceProbe::waiting(*service_), 0u);
}

}  // namespace xservice_answered_twice_test
}  // namespace tandu::test
