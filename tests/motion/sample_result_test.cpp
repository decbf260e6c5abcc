// Decoding the controller's answer to a sample-path result request.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "motion_control/sample_path.h"
#include "tanduSDK/error_code.h"

namespace {

// One row of the table: an answer as JSON text and the code and points that decoding has to give.
// The name becomes part of the generated test's name, so it must be unique and free of spaces and
// punctuation.
struct Answer {
    const char* name;
    const char* json;
    int code;
    std::vector<std::vector<double>> points;
};

class SampleResultTest : public ::testing::TestWithParam<Answer> {};

TEST_P(SampleResultTest, DecodesPointsOrReportsTheCode) {
    const Answer& answer = GetParam();
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    const std::string text = answer.json;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors;

    // No row expects 12345, so a decoder that leaves ec untouched fails, even on the rows that
    // expect 0.
    std::error_code ec = qorvex::internal::makeError(12345);
    const auto points = qorvex::internal::motion::decodeSampleResult(value, ec);
    EXPECT_EQ(ec, qorvex::internal::makeError(answer.code));
    EXPECT_EQ(points, answer.points);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SampleResultTest,
    ::testing::Values(Answer{"ZeroIsSuccessWithoutPoints", "0", 0, {}}, Answer{"MinusOneIsAnEmptyCache", "-1", 768, {}},
                      Answer{"OtherCodesPassThrough", "-5", -5, {}},
                      Answer{"EmptyPoints", R"({"data":{"points":[]}})", 0, {}},
                      Answer{"PointsKeepTheirLengths",
                             R"({"data":{"points":[[0.1,0.2,0.3],[0.4]],"n":2},"x":1})",
                             0,
                             {{0.1, 0.2, 0.3}, {0.4}}},
                      Answer{"IntegersReadAsDoubles", R"({"data":{"points":[[1,-2]]}})", 0, {{1.0, -2.0}}},
                      Answer{"NoPoints", R"({"data":{}})", 257, {}},
                      Answer{"DataNotAnObject", R"({"data":[1]})", 257, {}}, Answer{"Text", R"("done")", 257, {}},
                      Answer{"Boolean", "true", 257, {}},
                      Answer{"PointNotAnArray", R"({"data":{"points":[[1],5]}})", 257, {}},
                      Answer{"ValueNotANumber", R"({"data":{"points":[[1,"x"]]}})", 257, {}},
                      Answer{"BooleanValue", R"({"data":{"points":[[true]]}})", 257, {}}),
    [](const ::testing::TestParamInfo<Answer>& info) { return std::string(info.param.name); });

}  // namespace
