// fmt's chrono formatting (durations in the robots' logs, the seam search's
// time-outs) keeps the classic locale in a function-local static of its own,
// made here as the library is loaded (made_at_load.h).

#include <fmt/chrono.h>

#include "lifetime/made_at_load.h"

namespace qorvex::internal {
namespace {

const MadeAtLoad classicLocaleMadeAtLoad{[] { fmt::detail::get_classic_locale(); }};

}  // namespace
}  // namespace qorvex::internal
