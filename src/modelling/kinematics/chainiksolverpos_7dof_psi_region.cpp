// Feasible arm-angle regions of the seven-joint solver.
//
// For a fixed pose and configuration every joint but the elbow is a closed
// form of the arm angle psi: joints 1, 3, 5, 7 are atan2(N(psi), D(psi))
// ("tangent type"), joints 2 and 6 have cos|q| = a sin psi + b cos psi + c
// ("cosine type"). Each joint's limits cut [-pi, pi] into a few intervals;
// the region is the interval of their intersection holding the current psi.
//
// For a tangent-type joint, with
//   at = bd cn - bn cd,  bt = an cd - ad cn,  ct = an bd - ad bn,
// the slope f(psi) = at sin psi + bt cos psi + ct has the sign of dq/dpsi and
// the discriminant at^2 + bt^2 - ct^2 tells a monotonic joint (negative), one
// with two stationary arm angles (positive) and one that is singular at one
// arm angle (near zero).
#include "modelling/kinematics/chainiksolverpos_7dof.h"

#include <kdl/utilities/utility.h>

#include <algorithm>
#include <cmath>

namespace Model {

namespace {

// Discriminants within this band of zero are handled as the singular case; beyond it the sign
// separates the swinging joint from the monotonic one.
constexpr double kDeltaZero = 1e-14;
constexpr double kTangentRoot = 1e-11;
constexpr double kSingularRoot = 1e-10;
// Slack for finding the current psi in a region. It exceeds the 1.4e-5 rad that Solve_CurPsi_Conf
// can lose when it rounds a cosine to 1.
constexpr double kMembership = 2e-5;

using Region = std::vector<Interval>;

// at, bt and ct are the coefficients of N'D - ND', the numerator of the derivative of atan2(N, D).
// Its denominator N^2 + D^2 is positive away from the singular point, so the sign of the slope is
// that of the joint's motion.
struct Tangent {
    double an, bn, cn, ad, bd, cd;
    double at, bt, ct;

    Tangent(double an_, double bn_, double cn_, double ad_, double bd_, double cd_)
        : an(an_),
          bn(bn_),
          cn(cn_),
          ad(ad_),
          bd(bd_),
          cd(cd_),
          at(bd_ * cn_ - bn_ * cd_),
          bt(an_ * cd_ - ad_ * cn_),
          ct(an_ * bd_ - ad_ * bn_) {}

    double N(double psi) const { return an * std::sin(psi) + bn * std::cos(psi) + cn; }
    double D(double psi) const { return ad * std::sin(psi) + bd * std::cos(psi) + cd; }
    double Theta(double psi) const { return std::atan2(N(psi), D(psi)); }
    double Delta() const { return at * at + bt * bt - ct * ct; }
};

double Slope(double at, double bt, double ct, double psi) { return at * std::sin(psi) + bt * std::cos(psi) + ct; }

// The slope written in tan(psi/2) is a quadratic; with a zero discriminant its double root is at /
// (bt - ct). atan2 also covers bt = ct, where psi is a half turn.
double SingularPsi(double at, double bt, double ct) {
    return ChainIkSolverPos_7dof::NormalAngle(2.0 * std::atan2(at, bt - ct));
}

// Made for each use: models solve while the process exits too, after the
// exit has destroyed the objects of static storage.
Region WholeCircle() { return {{-KDL::PI, KDL::PI}}; }

// The set where the joint stays below its limit whose roots r0 < r1 are
// given, for a joint that crosses the +-pi seam at c0 < c1. -1 when the
// order of the roots leaves no consistent set.
int PatternP(double r0, double r1, double c0, double c1, Region& out) {
    // Returns the arc between the roots that holds no seam crossing. Roots 0.5 and 1.0 between
    // crossings -2 and 2 give [0.5, 1.0]; roots -2.5 and 2.5 around crossings -1 and 1 give the
    // outside, [-pi, -2.5] and [2.5, pi]. Both pairs must be ascending.
    if (r0 >= c1 || c0 >= r1) {
        out = {{r0, r1}};
    } else if (r0 > c0) {
        if (!(c1 > r1)) return -1;
        out = {{r0, r1}};
    } else if (r0 < c0) {
        if (!(r1 > c1)) return -1;
        out = {{-KDL::PI, r0}, {r1, KDL::PI}};
    } else {
        if (r1 != c1) return -1;
        out = WholeCircle();
    }
    return 0;
}

// Returns the two arcs that each run between a seam crossing and the neighbouring root, where the
// joint lies between the seam and its limit. Crossings -2 and -1 with roots 1 and 2 give [-1, 1]
// and the arc from 2 over the half turn to -2, stored as two pieces.
int PatternQ(double r0, double r1, double c0, double c1, Region& out) {
    if (r0 >= c1) {
        out = {{-KDL::PI, c0}, {c1, r0}, {r1, KDL::PI}};
    } else if (c0 >= r1) {
        out = {{-KDL::PI, r0}, {r1, c0}, {c1, KDL::PI}};
    } else if (r0 > c0 && c1 > r1) {
        out = {{c0, r0}, {r1, c1}};
    } else if (c0 >= r0 && r1 >= c1) {
        out = {{r0, c0}, {c1, r1}};
    } else {
        return -1;
    }
    return 0;
}

}  // namespace

// Both -pi and pi pass unchanged, so interval borders at either end keep their side. 3.5 becomes
// -2.783 and -7 becomes -0.717.
double ChainIkSolverPos_7dof::NormalAngle(double angle) {
    const double two_pi = 2.0 * KDL::PI;
    if (angle > KDL::PI) return angle - std::ceil((angle - KDL::PI) / two_pi) * two_pi;
    if (angle < -KDL::PI) return angle - std::floor((angle + KDL::PI) / two_pi) * two_pi;
    return angle;
}

bool ChainIkSolverPos_7dof::RegionOverlap(const Interval& a, const Interval& b, Interval& out) const {
    const double lo = std::max(a.low, b.low);
    const double hi = std::min(a.high, b.high);
    // Intervals that only touch do not overlap, and neither do any with a NaN border; out is then
    // left as it was.
    if (!(hi > lo)) return false;
    out = {lo, hi};
    return true;
}

int ChainIkSolverPos_7dof::RegionSetIntersect(const Region& a, const Region& b, Region& out) const {
    // Cleared before a and b are read, so out must not be one of the inputs.
    out.clear();
    for (const Interval& x : a) {
        for (const Interval& y : b) {
            Interval overlap;
            if (RegionOverlap(x, y, overlap)) out.push_back(overlap);
        }
    }
    return out.empty() ? -1 : 0;
}

// Sorts by lower border and merges what overlaps or touches: [0, 1] and [1, 2] become [0, 2].
// Results are appended, so out has to come in empty if only the union is wanted.
void ChainIkSolverPos_7dof::RegionSetUnion(const Region& a, const Region& b, Region& out) const {
    Region all;
    all.reserve(std::max<std::size_t>(20, a.size() + b.size()));
    all.insert(all.end(), a.begin(), a.end());
    all.insert(all.end(), b.begin(), b.end());
    if (all.empty()) return;
    std::sort(all.begin(), all.end(), [](const Interval& x, const Interval& y) { return x.low < y.low; });
    Interval running = all.front();
    for (std::size_t i = 1; i < all.size(); ++i) {
        if (running.high >= all[i].low) {
            running.high = std::max(running.high, all[i].high);
        } else {
            out.push_back(running);
            running = all[i];
        }
    }
    out.push_back(running);
}

bool ChainIkSolverPos_7dof::IsPointInRegion(const Region& region, double& psi, int& index) const {
    if (psi < -KDL::PI || psi > KDL::PI) psi = NormalAngle(psi);
    for (std::size_t i = 0; i < region.size(); ++i) {
        const Interval& r = region[i];
        if (r.low - kMembership <= psi && psi <= r.high + kMembership) {
            index = static_cast<int>(i);
            // psi is moved onto the interval and the caller sees the moved value: 0.49999 against
            // [0.5, 1.0] is accepted and becomes 0.5.
            psi = std::min(std::max(psi, r.low), r.high);
            return true;
        }
    }
    index = -1;
    return false;
}

int ChainIkSolverPos_7dof::NumSingularProtect(double at, double bt, double ct, Region& region) const {
    const double psi_s = SingularPsi(at, bt, ct);
    const Region cut{{-KDL::PI, psi_s}, {psi_s, KDL::PI}};
    // The copy is needed because RegionSetIntersect clears its output first. After the cut no
    // interval runs across the singular arm angle, where the joint jumps by half a turn.
    const Region copy = region;
    return RegionSetIntersect(copy, cut, region);
}

int ChainIkSolverPos_7dof::InvTangentSolver(double an, double bn, double cn, double ad, double bd, double cd,
                                            double theta, std::vector<double>& roots) const {
    const Tangent t(an, bn, cn, ad, bd, cd);
    const double th = NormalAngle(theta);
    const double s = std::sin(th), k = std::cos(th);
    // N cos th - D sin th = 0 written as y sin psi + x cos psi + z = 0.
    const double y = ad * s - an * k;
    const double x = bd * s - bn * k;
    const double z = cd * s - cn * k;
    // The equation becomes r cos(psi - alpha) = -z, solved by alpha +- acos(g). If r is 0, g is
    // infinite or NaN; the first fails the range test, the second yields roots that no quadrant
    // test accepts, and both end in -1.
    const double r = std::sqrt(y * y + x * x);
    const double alpha = std::atan2(y, x);
    const double g = -z / r;

    if (std::fabs(g) > 1.0) return -1;
    // The two roots have merged: the joint just touches theta. A single root is returned with
    // status 0, so callers that need a pair must check the size.
    if (std::fabs(std::fabs(g) - 1.0) < kTangentRoot) {
        double root = alpha;
        if (g < 0.0) root = alpha >= 0.0 ? alpha - KDL::PI : alpha + KDL::PI;
        roots.push_back(root);
        return 0;
    }

    // alpha lies in [-pi, pi] and acos in [0, pi], so one turn of correction is enough. For alpha
    // = 3 and acos = 0.5 the roots are 2.5 and 3.5, the latter wrapped to -2.783; the swap
    // restores ascending order, which the pattern functions and the index-based lookups rely on.
    double psi1 = alpha - std::acos(g);
    double psi2 = alpha + std::acos(g);
    if (psi1 < -KDL::PI) psi1 += 2.0 * KDL::PI;
    if (psi2 > KDL::PI) psi2 -= 2.0 * KDL::PI;
    if (psi1 > psi2) std::swap(psi1, psi2);

    // atan2(N, D) = th and = th +- pi satisfy the same equation; keep the
    // roots whose (N, D) lies in the quadrant of th.
    auto in_quadrant = [th](double n, double d) {
        // For theta = 0.5 a root with N = -0.48 and D = -0.88 really stands for 0.5 - pi and is
        // dropped. The small tolerances keep roots whose N or D is zero except for rounding.
        if (th <= -0.5 * KDL::PI) return n < 1e-11 && d < 1e-11;
        if (th < 0.0) return n < 1e-14 && d > -1e-14;
        if (th <= 0.5 * KDL::PI) return n > -1e-11 && d > -1e-11;
        return n > -1e-11 && d < 1e-14;
    };
    for (double psi : {psi1, psi2}) {
        const double n = t.N(psi), d = t.D(psi);
        if (!in_quadrant(n, d)) continue;
        // Where N and D vanish together the joint is undefined; that point is
        // the singular arm angle.
        if (std::fabs(n) < kSingularRoot && std::fabs(d) < kSingularRoot && std::fabs(t.Delta()) < kSingularRoot) {
            roots.push_back(SingularPsi(t.at, t.bt, t.ct));
        } else {
            roots.push_back(psi);
        }
    }
    return roots.empty() ? -1 : 0;
}

// Arm angles at which a joint that crosses the seam is on its side just above -pi. roots are the
// two crossings in ascending order, a and b the joint at the earlier and the later stationary arm
// angle. With fewer than two crossings nothing is added.
void ChainIkSolverPos_7dof::LowerPartRegionOfTan(double at, double bt, double ct, const std::vector<double>& roots,
                                                 double a, double b, Region& out) const {
    if (roots.size() < 2) return;
    const double r0 = roots[0], r1 = roots[1];
    if (std::fabs(std::fabs(r0) - KDL::PI) < kTangentRoot || std::fabs(std::fabs(r1) - KDL::PI) < kTangentRoot) {
        const double c = std::fabs(std::fabs(r0) - KDL::PI) < kTangentRoot ? r1 : r0;
        // A crossing at the half turn leaves one usable border, and its slope sign is not
        // consulted. The low side holds the stationary point with the smaller joint angle: if b >
        // a that is the earlier one, hence the piece starting at -pi.
        if (b > a) {
            out.push_back({-KDL::PI, c});
        } else {
            out.push_back({c, KDL::PI});
        }
        return;
    }
    const double f0 = Slope(at, bt, ct, r0), f1 = Slope(at, bt, ct, r1);
    // Rising through pi re-enters at -pi, so the low side begins at the crossing with positive
    // slope. Crossings -1 (rising) and 2 (falling) give [-1, 2].
    if (f0 > 0.0 && f1 <= 0.0) {
        out.push_back({r0, r1});
    } else if (f0 <= 0.0 && f1 > 0.0) {
        out.push_back({-KDL::PI, r0});
        out.push_back({r1, KDL::PI});
    }
}

// Complement of LowerPartRegionOfTan: the arm angles on the side just below +pi. The same
// crossings -1 (rising) and 2 (falling) give [-pi, -1] and [2, pi].
void ChainIkSolverPos_7dof::HigherPartRegionOfTan(double at, double bt, double ct, const std::vector<double>& roots,
                                                  double a, double b, Region& out) const {
    if (roots.size() < 2) return;
    const double r0 = roots[0], r1 = roots[1];
    if (std::fabs(std::fabs(r0) - KDL::PI) < kTangentRoot || std::fabs(std::fabs(r1) - KDL::PI) < kTangentRoot) {
        const double c = std::fabs(std::fabs(r0) - KDL::PI) < kTangentRoot ? r1 : r0;
        if (b > a) {
            out.push_back({c, KDL::PI});
        } else {
            out.push_back({-KDL::PI, c});
        }
        return;
    }
    const double f0 = Slope(at, bt, ct, r0), f1 = Slope(at, bt, ct, r1);
    if (f0 > 0.0 && f1 <= 0.0) {
        out.push_back({-KDL::PI, r0});
        out.push_back({r1, KDL::PI});
    } else if (f0 <= 0.0 && f1 > 0.0) {
        out.push_back({r0, r1});
    }
}

int ChainIkSolverPos_7dof::RegionTangentType(double an, double bn, double cn, double ad, double bd, double cd,
                                             double lower, double upper, Region& out) const {
    const Tangent t(an, bn, cn, ad, bd, cd);
    std::vector<double> low_roots, high_roots;
    low_roots.reserve(5);
    high_roots.reserve(5);
    // A missing root is an error only for the monotonic joint, which takes every angle once. A
    // swinging joint may never reach a limit, so there the lists are examined case by case.
    const int low_status = InvTangentSolver(an, bn, cn, ad, bd, cd, lower, low_roots);
    const int high_status = InvTangentSolver(an, bn, cn, ad, bd, cd, upper, high_roots);
    const double delta = t.Delta();

    // Monotonic: the joint turns through the whole circle once.
    if (delta < -kDeltaZero) {
        if (low_status != 0 || high_status != 0) return -1;
        const double l0 = low_roots[0], h0 = high_roots[0];
        // A negative discriminant means |ct| exceeds the amplitude of the other terms, so ct alone
        // gives the direction. A rising joint is allowed from its lower-limit root on to its
        // upper-limit root: roots 2.0 and -1.0 give [2, pi] and [-pi, -1].
        if (t.ct > 0.0) {
            if (h0 > l0) {
                out.push_back({l0, h0});
            } else {
                out.push_back({-KDL::PI, h0});
                out.push_back({l0, KDL::PI});
            }
        } else if (t.ct < 0.0) {
            if (l0 > h0) {
                out.push_back({h0, l0});
            } else {
                out.push_back({-KDL::PI, l0});
                out.push_back({h0, KDL::PI});
            }
        } else {
            return -1;
        }
        return 0;
    }

    Region u_set, l_set;
    u_set.reserve(5);
    l_set.reserve(5);

    // Two stationary arm angles: the joint swings between a minimum and a
    // maximum, possibly across the +-pi seam.
    if (delta > kDeltaZero) {
        const double q = std::sqrt(delta);
        // Both zeros of the slope through the half-angle form. They are sorted by arm angle, not
        // by joint angle, because the part functions infer from that order which side of the
        // circle holds the minimum.
        const double pa = NormalAngle(2.0 * std::atan2(t.at - q, t.bt - t.ct));
        const double pb = NormalAngle(2.0 * std::atan2(t.at + q, t.bt - t.ct));
        const double s1 = std::min(pa, pb), s2 = std::max(pa, pb);
        const double th1 = t.Theta(s1), th2 = t.Theta(s2);
        const double th_min = std::min(th1, th2), th_max = std::max(th1, th2);
        std::vector<double> seam;
        seam.reserve(5);
        // Tells whether the joint passes pi. If it does not, it runs continuously between th_min
        // and th_max and the limits compare directly. If it does, its values lie outside that
        // pair: from th_max up to pi and from -pi up to th_min.
        const int seam_status = InvTangentSolver(an, bn, cn, ad, bd, cd, KDL::PI, seam);

        if (seam_status != 0) {
            if (upper >= th_max) {
                u_set = WholeCircle();
            } else if (th_min >= upper) {
                return -1;
            } else if (high_roots.size() != 2) {
                return -1;
            } else {
                // Rising through the upper limit at the first root means the joint is too high
                // between the roots, so the outside is allowed; falling there allows the inside.
                // The lower limit below uses the reverse.
                const double f0 = Slope(t.at, t.bt, t.ct, high_roots[0]);
                const double f1 = Slope(t.at, t.bt, t.ct, high_roots[1]);
                if (f0 > 0.0 && f1 <= 0.0) {
                    u_set = {{-KDL::PI, high_roots[0]}, {high_roots[1], KDL::PI}};
                } else if (f0 <= 0.0 && f1 > 0.0) {
                    u_set = {{high_roots[0], high_roots[1]}};
                }
            }
            if (th_min >= lower) {
                l_set = WholeCircle();
            } else if (lower >= th_max) {
                return -1;
            } else if (low_roots.size() != 2) {
                return -1;
            } else {
                const double f0 = Slope(t.at, t.bt, t.ct, low_roots[0]);
                const double f1 = Slope(t.at, t.bt, t.ct, low_roots[1]);
                if (f0 > 0.0 && f1 <= 0.0) {
                    l_set = {{low_roots[0], low_roots[1]}};
                } else if (f0 <= 0.0 && f1 > 0.0) {
                    l_set = {{-KDL::PI, low_roots[0]}, {low_roots[1], KDL::PI}};
                }
            }
            return RegionSetIntersect(l_set, u_set, out);
        }

        if (seam.size() < 2) return -1;
        const double c0 = seam[0], c1 = seam[1];
        // An upper limit between th_min and th_max is never taken by the joint, so the whole low
        // side satisfies it. With th_min = -2, th_max = 2.5 and upper = 1, the joint is allowed
        // from -pi to -2 and not from 2.5 to pi.
        if (th_min <= upper && upper <= th_max) {
            LowerPartRegionOfTan(t.at, t.bt, t.ct, seam, th1, th2, u_set);
        } else if (upper > th_max) {
            if (high_roots.size() < 2) return -1;
            Region p;
            // Above th_max the limit cuts the high side: allowed are the arc where the joint stays
            // between th_max and the limit, and all of the low side.
            if (PatternP(high_roots[0], high_roots[1], c0, c1, p) != 0) return -1;
            Region below;
            LowerPartRegionOfTan(t.at, t.bt, t.ct, seam, th1, th2, below);
            RegionSetUnion(p, below, u_set);
        } else {
            if (high_roots.size() < 2) return -1;
            // Below th_min the limit cuts the low side, leaving the two arcs from a seam crossing
            // to the limit.
            if (PatternQ(high_roots[0], high_roots[1], c0, c1, u_set) != 0) return -1;
        }
        // The lower limit mirrors the upper one: the high side takes the place of the low side,
        // and the two pattern functions change places.
        if (th_min <= lower && lower <= th_max) {
            HigherPartRegionOfTan(t.at, t.bt, t.ct, seam, th1, th2, l_set);
        } else if (lower > th_max) {
            if (low_roots.size() < 2) return -1;
            if (PatternQ(low_roots[0], low_roots[1], c0, c1, l_set) != 0) return -1;
        } else {
            if (low_roots.size() < 2) return -1;
            Region p;
            if (PatternP(low_roots[0], low_roots[1], c0, c1, p) != 0) return -1;
            Region above;
            HigherPartRegionOfTan(t.at, t.bt, t.ct, seam, th1, th2, above);
            RegionSetUnion(p, above, l_set);
        }
        return RegionSetIntersect(l_set, u_set, out);
    }

    // Singular: N and D vanish together at one arm angle, where the joint
    // jumps between two limiting directions.
    if (t.ct == 0.0) return -1;
    const double psi_s = SingularPsi(t.at, t.bt, t.ct);
    const double u = t.bd * t.at - t.ad * t.bt;
    const double v = t.bn * t.at - t.an * t.bt;
    // Limiting joint angles at the singular point, half a turn apart: t1 just before psi_s and t2
    // just after it. Over the rest of the circle the joint runs from t2 to t1, rising for ct > 0
    // and falling for ct < 0.
    const double t1 = std::atan2(-v / t.ct, -u / t.ct);
    const double t2 = std::atan2(v / t.ct, u / t.ct);
    const double t_pi = t.Theta(KDL::PI);
    auto root = [](const std::vector<double>& roots, std::size_t i, double& value) {
        if (roots.size() <= i) return false;
        value = roots[i];
        return true;
    };
    double l0 = 0.0, h0 = 0.0, l1 = 0.0, h1 = 0.0;

    // Rising from t2 to a smaller t1, or falling from t2 to a larger one, is possible only across
    // the seam. The allowed arc then runs in the direction of motion between the roots of the two
    // limits.
    if ((t.ct > 0.0 && t2 > t1) || (t.ct < 0.0 && t1 > t2)) {
        if (!root(low_roots, 0, l0) || !root(high_roots, 0, h0)) return -1;
        const double from = t.ct > 0.0 ? l0 : h0;
        const double to = t.ct > 0.0 ? h0 : l0;
        if (to > from) {
            out.push_back({from, to});
        } else {
            out.push_back({-KDL::PI, to});
            out.push_back({from, KDL::PI});
        }
    } else if (t.ct > 0.0 && t1 > t2) {
        // No seam here: the joint rises from t2 after psi_s, through t_pi at the half turn, to t1
        // before psi_s. Comparing a limit with t_pi tells on which side of psi_s it is met.
        if (upper >= t1) {
            u_set = WholeCircle();
        } else if (t2 >= upper) {
            return -1;
        } else if (upper > t_pi) {
            if (!root(high_roots, 0, h0)) return -1;
            u_set = {{-KDL::PI, h0}, {psi_s, KDL::PI}};
        } else if (t_pi > upper) {
            // psi_s solves the root equation for every theta, as N and D vanish there. In the
            // ascending list the true crossing is therefore entry 1 when it lies after psi_s, and
            // entry 0 when before. With psi_s = 0.5 and a crossing at 2.0 the set is [0.5, 2.0].
            if (!root(high_roots, 1, h1)) return -1;
            u_set = {{psi_s, h1}};
        } else {
            u_set = {{psi_s, KDL::PI}};
        }
        if (t2 >= lower) {
            l_set = WholeCircle();
        } else if (lower >= t1) {
            return -1;
        } else if (t_pi > lower) {
            if (!root(low_roots, 1, l1)) return -1;
            l_set = {{-KDL::PI, psi_s}, {l1, KDL::PI}};
        } else if (lower > t_pi) {
            if (!root(low_roots, 0, l0)) return -1;
            l_set = {{l0, psi_s}};
        } else {
            l_set = {{-KDL::PI, psi_s}};
        }
        if (RegionSetIntersect(l_set, u_set, out) != 0) return -1;
    } else if (t.ct < 0.0) {  // t1 <= t2
        // The falling joint starts at t2 after psi_s and ends at t1, so the upper limit excludes
        // the stretch right after psi_s and the lower limit the stretch right before it.
        if (upper >= t2) {
            u_set = WholeCircle();
        } else if (t1 >= upper) {
            return -1;
        } else if (upper > t_pi) {
            if (!root(high_roots, 1, h1)) return -1;
            u_set = {{-KDL::PI, psi_s}, {h1, KDL::PI}};
        } else if (t_pi > upper) {
            if (!root(high_roots, 0, h0)) return -1;
            u_set = {{h0, psi_s}};
        } else {
            u_set = {{-KDL::PI, psi_s}};
        }
        if (t1 > lower) {
            l_set = WholeCircle();
        } else if (lower > t2) {
            return -1;
        } else if (lower > t_pi) {
            if (!root(low_roots, 1, l1)) return -1;
            l_set = {{psi_s, l1}};
        } else if (t_pi > lower) {
            if (!root(low_roots, 0, l0)) return -1;
            l_set = {{-KDL::PI, l0}, {psi_s, KDL::PI}};
        } else {
            l_set = {{psi_s, KDL::PI}};
        }
        if (RegionSetIntersect(l_set, u_set, out) != 0) return -1;
    }
    // ct > 0 with t1 == t2 places nothing; the split below then reports -1.
    return NumSingularProtect(t.at, t.bt, t.ct, out);
}

void ChainIkSolverPos_7dof::UpperBorderRegionCosType(double a, double b, double c, double high, Region& out) const {
    const double r = std::sqrt(a * a + b * b);
    const double phi = std::atan2(a, b);
    // |q| <= high means r cos(psi - phi) + c >= cos(high), an arc of half-width delta around phi.
    // RegionCosineType calls this only when the quotient is within [-1, 1].
    const double delta = std::acos((std::cos(high) - c) / r);
    const double lo = phi - delta, hi = phi + delta;
    if (lo >= -KDL::PI && hi <= KDL::PI) {
        out.push_back({lo, hi});
    } else if (lo < -KDL::PI) {
        out.push_back({-KDL::PI, hi});
        out.push_back({lo + 2.0 * KDL::PI, KDL::PI});
    } else if (hi > KDL::PI) {
        out.push_back({-KDL::PI, hi - 2.0 * KDL::PI});
        out.push_back({lo, KDL::PI});
    } else {
        out.push_back({-KDL::PI, KDL::PI});
    }
}

void ChainIkSolverPos_7dof::LowerBorderRegionCosType(double a, double b, double c, double low, Region& out) const {
    const double r = std::sqrt(a * a + b * b);
    const double phi = std::atan2(a, b);
    const double delta = std::acos((std::cos(low) - c) / r);
    const double p1 = NormalAngle(phi + delta), p2 = NormalAngle(phi - delta);
    const double s = std::min(p1, p2), t = std::max(p1, p2);
    auto slope = [a, b](double psi) { return a * std::cos(psi) - b * std::sin(psi); };
    // |q| >= low asks for the cosine to stay below cos(low), the arc away from phi. The slope of
    // the cosine at the borders tells which side that is: for a = 0, b = 1 and delta = 1 the
    // borders are -1 and 1, and the outside is kept.
    if (slope(t) > 0.0 && slope(s) <= 0.0) {
        out.push_back({s, t});
    } else if (slope(t) <= 0.0 && slope(s) > 0.0) {
        out.push_back({-KDL::PI, s});
        out.push_back({t, KDL::PI});
    }
}

int ChainIkSolverPos_7dof::RegionCosineType(double a, double b, double c, double lower, double upper,
                                            Region& out) const {
    // The configuration fixes the sign; the region constrains |q| to [L, H].
    double low_abs = lower, high_abs = upper;
    // The limits must not straddle zero, which JointAngleLimits ensures for the usual range around
    // it. A negative range is mirrored: [-2, 0] becomes |q| in [0, 2].
    if (upper <= 0.0) {
        low_abs = std::fabs(upper);
        high_abs = std::fabs(lower);
    }
    const double r = std::sqrt(a * a + b * b);
    const double g_min = c - r, g_max = c + r;
    const double cos_high = std::cos(high_abs), cos_low = std::cos(low_abs);

    // The cosine of the joint sweeps [g_min, g_max]. With c = 0.2 and r = 0.5 that is [-0.3, 0.7];
    // H = 2 (cosine -0.416) and L = 0 (cosine 1) enclose it, so no arm angle is excluded. A
    // constant cosine, r = 0, is settled by this test or the next, so the border functions never
    // divide by zero.
    if (g_min >= cos_high && cos_low >= g_max) {
        out.push_back({-KDL::PI, KDL::PI});
        return 0;
    }
    if (cos_high >= g_max || g_min >= cos_low) return -1;
    if (cos_high >= g_min && cos_low >= g_max) {
        UpperBorderRegionCosType(a, b, c, high_abs, out);
        return 0;
    }
    if (g_min >= cos_high && cos_low < g_max) {
        LowerBorderRegionCosType(a, b, c, low_abs, out);
        return 0;
    }
    Region upper_set, lower_set;
    upper_set.reserve(5);
    lower_set.reserve(5);
    UpperBorderRegionCosType(a, b, c, high_abs, upper_set);
    LowerBorderRegionCosType(a, b, c, low_abs, lower_set);
    return RegionSetIntersect(upper_set, lower_set, out);
}

// Cuts the ranges of joints 2, 4 and 6 to the half that belongs to the configuration, in the
// caller's arrays: [-2, 2] with a negative sign becomes [-2, 0]. Run it before SolveRegion, since
// the cosine form knows only |q|.
void ChainIkSolverPos_7dof::JointAngleLimits(Conf_Velmo conf, KDL::JntArray& lower, KDL::JntArray& upper) const {
    if (lower.rows() != 7 || upper.rows() != 7) return;
    const int signs[3] = {conf.gc2, conf.gc4, conf.gc6};
    const unsigned int joints[3] = {1, 3, 5};
    for (int k = 0; k < 3; ++k) {
        const unsigned int i = joints[k];
        if (signs[k] > 0 && lower(i) < 0.0) {
            lower(i) = 0.0;
        } else if (signs[k] < 0 && upper(i) > 0.0) {
            upper(i) = 0.0;
        }
    }
}

int ChainIkSolverPos_7dof::RegionCurPsiLocate(double& psi, const Region& r1, const Region& r2, const Region& r3,
                                              const Region& r5, const Region& r6, const Region& r7,
                                              Interval& out) const {
    const Region* regions[6] = {&r1, &r2, &r3, &r5, &r6, &r7};
    // Start values lie outside every region, so the first interval found replaces both.
    double low_max = -KDL::PI * 4.0, high_min = KDL::PI * 4.0;
    for (const Region* region : regions) {
        int index = -1;
        // psi may be shifted onto an interval border, and the next joint is tested with the
        // shifted value. All intervals found hold the current psi, so their overlap is one
        // interval: [-1, 2] and [0.5, 3] around psi = 1 give [0.5, 2].
        if (!IsPointInRegion(*region, psi, index)) return -1;
        const Interval& found = (*region)[static_cast<std::size_t>(index)];
        low_max = std::max(low_max, found.low);
        high_min = std::min(high_min, found.high);
    }
    if (!(high_min > low_max)) return -1;
    out = {low_max, high_min};
    return 0;
}

int ChainIkSolverPos_7dof::SolveRegion(double& psi, const Q4_ABC& k, const KDL::JntArray& lower,
                                       const KDL::JntArray& upper, Interval& region) const {
    if (lower.rows() != 7 || upper.rows() != 7) return -105;
    // One region per joint in the order 1, 2, 3, 5, 6, 7; joint 4 is left out because q4 does not
    // depend on psi. They start empty, as the region functions may append.
    Region r[6];
    for (Region& each : r) each.reserve(10);
    if (RegionTangentType(k.an1, k.bn1, k.cn1, k.ad1, k.bd1, k.cd1, lower(0), upper(0), r[0]) != 0 ||
        RegionCosineType(k.a2, k.b2, k.c2, lower(1), upper(1), r[1]) != 0 ||
        RegionTangentType(k.an3, k.bn3, k.cn3, k.ad3, k.bd3, k.cd3, lower(2), upper(2), r[2]) != 0 ||
        RegionTangentType(k.an5, k.bn5, k.cn5, k.ad5, k.bd5, k.cd5, lower(4), upper(4), r[3]) != 0 ||
        RegionCosineType(k.a6, k.b6, k.c6, lower(5), upper(5), r[4]) != 0 ||
        RegionTangentType(k.an7, k.bn7, k.cn7, k.ad7, k.bd7, k.cd7, lower(6), upper(6), r[5]) != 0) {
        return -105;
    }
    if (RegionCurPsiLocate(psi, r[0], r[1], r[2], r[3], r[4], r[5], region) != 0) return -106;
    return 0;
}

int ChainIkSolverPos_7dof::FeasiblePsiRegion(const KDL::JntArray& q, Interval& region) {
    if (q.rows() != 7) return -1;
    KDL::Frame pose = KDL::Frame::Identity();
    m_fk_solver->JntToCart(q, pose, -1);
    Conf_Velmo conf;
    double psi = 0.0;
    if (!Solve_CurPsi_Conf(q, pose, conf, psi)) return -1;
    // Without coefficients there is nothing to intersect.
    Q4_ABC abc;
    // conf still carries the theta2_ref of the reference arm against which psi was measured, so
    // coefficients and psi refer to the same zero. Resetting it in between could shift the region.
    const int status = Compute_Q4_ABC(pose, conf, abc);
    if (status != 0) return status;
    // Copies, because JointAngleLimits narrows them for this configuration while the solver's own
    // limits must stay.
    KDL::JntArray lower = m_q_min;
    KDL::JntArray upper = m_q_max;
    JointAngleLimits(conf, lower, upper);
    Interval found;
    const int located = SolveRegion(psi, abc, lower, upper, found);
    if (located != 0) return located;
    region = found;
    return 0;
}

void ChainIkSolverPos_7dof::GetCurFeasiblePsiRegion(const KDL::JntArray& q, Interval& region) {
    // The status is dropped: on failure region keeps its old content, and only FeasiblePsiRegion
    // itself lets a caller notice.
    FeasiblePsiRegion(q, region);
}

}  // namespace Model
