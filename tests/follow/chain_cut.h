#pragma once

// A five-axis arm for the follower where no five-axis local model exists:
// the first joints of a longer arm's chain.

#include <kdl/chain.hpp>

namespace qorvex::testing {

// The first `joints` joint segments of `chain` (with the fixed ones between
// them); the whole chain when it has no more joints.
inline KDL::Chain cutChain(const KDL::Chain& chain, unsigned joints) {
    if (joints >= chain.getNrOfJoints()) return chain;
    KDL::Chain cut;
    unsigned added = 0;
    for (unsigned s = 0; s < chain.getNrOfSegments() && added < joints; ++s) {
        cut.addSegment(chain.getSegment(s));
        if (chain.getSegment(s).getJoint().getType() != KDL::Joint::None) ++added;
    }
    return cut;
}

}  // namespace qorvex::testing
