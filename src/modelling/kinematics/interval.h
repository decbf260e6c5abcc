#pragma once

namespace Model {

// A closed range of arm angles, in radians. A region is a sequence of these;
// an interval may be a single point (low == high).
struct Interval {
    double low = 0.0;
    double high = 0.0;
};

}  // namespace Model
