#pragma once

// The controller's sample path: commands are added one at a time through the
// motion queue (addSamplePoint); this asks for the sampled points.

#include <system_error>
#include <vector>

#include <json/value.h>

namespace qorvex {

class XService;

namespace internal::motion {

// Sends "move.get_sample_result" {"percent": percent} and returns the sampled
// points as the controller sent them. An answer of -1 gives 768, another
// integer is its code (0: success with no points), and an answer that is not
// {"data": {"points": [[numbers], ...]}} gives 257. The percent must be
// finite (the caller refuses one that is not).
std::vector<std::vector<double>> sampleResult(XService& service, double percent, std::error_code& ec);

// The points of a "move.get_sample_result" answer, decoded as above.
std::vector<std::vector<double>> decodeSampleResult(const Json::Value& answer, std::error_code& ec);

}  // namespace internal::motion
}  // namespace qorvex
