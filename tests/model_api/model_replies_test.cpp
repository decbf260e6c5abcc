// Reading the model replies: values the wire cannot carry but a reader may
// still meet (non-finite numbers) are refused like any unusable reply.

#include <gtest/gtest.h>

#include <limits>

#include "model_api/model_replies.h"
#include "tanduSDK/error_code.h"

namespace qorvex::internal::model {
namespace {

Json::Value numbers(std::size_t count, double value) {
    Json::Value out(Json::arrayValue);
    for (std::size_t i = 0; i < count; ++i) out.append(value);
    return out;
}

// Each refusal has a single cause, because every array has the expected length and is finite
// except for one element.
TEST(ModelReplies, NonFiniteParametersAndJointsAreRefused) {
    for (double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
        for (const char* member : {"rd", "wf", "nf"}) {
            Json::Value reply(Json::objectValue);
            reply["rd"] = numbers(21, 100.0);
            reply["wf"] = numbers(66, 1.0);
            reply["nf"] = numbers(45, 1.0);
            // Index 5 exists in all three arrays (21, 66 and 45 numbers), so this overwrites an
            // element and leaves the length as it was.
            reply[member][5] = bad;
            std::vector<double> dims, wf, nf;
            std::error_code ec;
            decodeRobotModel(reply, dims, wf, nf, ec);
            EXPECT_EQ(ec.value(), kProtocolMismatch) << member;
        }
        Json::Value ik(Json::objectValue);
        ik["data"] = numbers(6, 0.5);
        ik["data"][2] = bad;
        double joints[6] = {};
        std::error_code ec;
        decodeIk(ik, 6, joints, ec);
        EXPECT_EQ(ec.value(), kAxisMismatch);
        // The entries at 0 and 1 are a valid 0.5 and come before the bad one at 2. A decoder that
        // wrote while it checked would leave 0.5 here, so a refused reply must not touch the
        // caller's first joint.
        EXPECT_EQ(joints[0], 0.0);
    }
}

}  // namespace
}  // namespace qorvex::internal::model
