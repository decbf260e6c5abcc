// Requests the controller answers twice under one id: an acknowledgement,
// then a result that may come at once, between the caller's two waits, late
// or never.

#include "xservice_fixture.h"

namespace tandu::test {
namespace {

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
        qorvex::internal::testing::changeTimeouts(*service_, [](auto& t) { t.request = std::chrono::seconds(2); });
    }
    // Messages sent before the reply of this request have been read once it returns.
    void roundTrip() {
        Json::Value reply;
        std::error_code ec;
        service_->command("test.other", Json::Value(), reply, ec, std::chrono::seconds(2));
        ASSERT_FALSE(ec) << ec.value();
    }
    std::uint64_t ask(std::error_code& ec, Json::Value& first) {
        std::uint64_t id = 0;
        first = service_->commandAnsweredTwice(kKey, Json::Value(), id, ec, std::chrono::seconds(2));
        return id;
    }
};

TEST_F(AnsweredTwiceTest, SecondMessageRightBehindTheFirstIsKeptApart) {
    connect();
    // Both messages in one write: the second is often read before the
    // caller has taken the first, and must neither replace it nor be lost.
    sim_->handle(kKey, [](sim::HandlerContext& context) {
        context.sendLater(secondMessage(context.request.id, 7));
        return Json::Value(1);
    });
    for (int round = 0; round < 20; ++round) {
        std::error_code ec;
        Json::Value first;
        const std::uint64_t id = ask(ec, first);
        ASSERT_FALSE(ec) << ec.value();
        EXPECT_EQ(first, Json::Value(1)) << "round " << round;
        Json::Value second;
        service_->waitRecive(kKey, id, second, ec, std::chrono::seconds(2));
        ASSERT_FALSE(ec) << "round " << round << ": " << ec.value();
        EXPECT_EQ(second, Json::Value(7)) << "round " << round;
        EXPECT_EQ(XServiceProbe::waiting(*service_), 0u);
    }
}

TEST_F(AnsweredTwiceTest, SecondMessageBetweenTheTwoWaitsIsKept) {
    connect();
    sim_->script(kKey, sim::Reply::withCode(1));
    std::error_code ec;
    Json::Value first;
    const std::uint64_t id = ask(ec, first);
    ASSERT_FALSE(ec) << ec.value();
    sim_->push(secondMessage(Json::UInt64(id), 9));
    roundTrip();
    Json::Value second;
    service_->waitRecive(kKey, id, second, ec, std::chrono::milliseconds(1));
    EXPECT_FALSE(ec) << ec.value();
    EXPECT_EQ(second, Json::Value(9));
}

TEST_F(AnsweredTwiceTest, AThirdMessageNeverReplacesTheSecond) {
    connect();
    // Right behind the acknowledgement: often read before the caller took it.
    sim_->handle(kKey, [](sim::HandlerContext& context) {
        context.sendLater(secondMessage(context.request.id, 7));
        context.sendLater(secondMessage(context.request.id, 8));
        return Json::Value(1);
    });
    for (int round = 0; round < 20; ++round) {
        std::error_code ec;
        Json::Value first;
        const std::uint64_t id = ask(ec, first);
        ASSERT_FALSE(ec) << ec.value();
        roundTrip();  // all three have been read
        Json::Value second;
        service_->waitRecive(kKey, id, second, ec, std::chrono::seconds(2));
        ASSERT_FALSE(ec) << "round " << round << ": " << ec.value();
        EXPECT_EQ(second, Json::Value(7)) << "round " << round;
        EXPECT_EQ(XServiceProbe::waiting(*service_), 0u);
    }

    // Between the two waits.
    sim_->script(kKey, sim::Reply::withCode(1));
    std::error_code ec;
    Json::Value first;
    const std::uint64_t id = ask(ec, first);
    ASSERT_FALSE(ec) << ec.value();
    sim_->push(secondMessage(Json::UInt64(id), 9));
    sim_->push(secondMessage(Json::UInt64(id), 10));
    roundTrip();
    Json::Value second;
    service_->waitRecive(kKey, id, second, ec, std::chrono::milliseconds(1));
    EXPECT_FALSE(ec) << ec.value();
    EXPECT_EQ(second, Json::Value(9));
}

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

}  // namespace
}  // namespace tandu::test
