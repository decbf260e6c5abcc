// Commands whose controller answers success with any value from 0 up: only
// a negative reply is a refusal, and -1 keeps the meaning its key gives it.

#include <functional>

#include "robot_api_fixture.h"

namespace qorvex::testing {
namespace {

using tandu::sim::Reply;

struct ResultCase {
    const char* key;
    std::function<void(BaseRobot&, std::error_code&)> call;
    int minusOne;  // what a reply of -1 reports
};

const ResultCase kResultCases[] = {
    {"device.io.simu.di", [](BaseRobot& r, std::error_code& ec) { r.setDI(0, 1, true, ec); }, -10030},
    {"move.default_conf", [](BaseRobot& r, std::error_code& ec) { r.setDefaultConfOpt(true, ec); }, -1},
    {"ix.sdk.remove_project", [](BaseRobot& r, std::error_code& ec) { r.removeProject("cell", ec, false); }, -1},
    {"rsc.emer_stop.reset", [](BaseRobot& r, std::error_code& ec) { r.recoverState(1, ec); }, -1},
};

using ResultCodeTest = RobotApiTest;

TEST_F(ResultCodeTest, OnlyNegativeRepliesAreRefusals) {
    const std::pair<Json::Value, int> replies[] = {
        {Json::Value(5), 0},
        {Json::Value(0), 0},
        {Json::Value(Json::UInt64(1) << 40), 0},  // too large for a code, still above 0
        {Json::Value("done"), 0},                 // not a code: only the channel's failures count
        {Json::Value(-8), -8},
    };
    for (const ResultCase& c : kResultCases) {
        for (const auto& [reply, expected] : replies) {
            SCOPED_TRACE(std::string(c.key) + " answered " + reply.toStyledString());
            sim_->scriptNext(c.key, Reply::value(reply));
            std::error_code ec = code(259);
            c.call(*robot_, ec);
            EXPECT_EQ(ec, code(expected));
        }
        SCOPED_TRACE(std::string(c.key) + " answered -1");
        sim_->scriptNext(c.key, Reply::withCode(-1));
        std::error_code ec;
        c.call(*robot_, ec);
        EXPECT_EQ(ec, code(c.minusOne));
    }
}

}  // namespace
}  // namespace qorvex::testing
