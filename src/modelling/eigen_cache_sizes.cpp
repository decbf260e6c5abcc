// Eigen's matrix products block by the processor's cache sizes, which it
// reads once and keeps in a function-local static of its own, made here as
// the library is loaded (made_at_load.h).

#include <Eigen/Core>

#include "lifetime/made_at_load.h"

namespace Model {
namespace {

const qorvex::internal::MadeAtLoad cacheSizesMadeAtLoad{[] { Eigen::l1CacheSize(); }};

}  // namespace
}  // namespace Model
