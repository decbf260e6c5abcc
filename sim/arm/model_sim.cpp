// "eci.robot_model", "sys.calc.fk", "sys.calc.ik" and "utils.calc.all.ik":
// the arm of the controller's robot type and its kinematics, computed by the
// model library on a chain built from the dimensions the controller reports.

#include "sim/arm/model_sim.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include <kdl/chainfksolverpos_recursive.hpp>

#include "modelling/kinematics/chainiksolverpos_7dof.h"
#include "modelling/kinematics/chainiksolverpos_lma.h"
#include "modelling/robot_model/robot_model.h"
#include "sim/arm/damped_least_squares.h"
#include "sim/arm/robot_state.h"
#include "sim/subsystems/subsystems.h"

namespace tandu::sim {

namespace {

using arm_descriptions::Arm;

// The pose error, m and rad, below which damped least-squares steps have
// reached their target.
constexpr double kReached = 1e-9;
// Seeds spread over the joint ranges that the search for joints inside them
// starts from, when those nearest the arm's are past them.
constexpr int kSpreadSeeds = 32;
// How far (rad, each joint) from a closed form's inexact solution the exact
// one it stands for may lie.
constexpr double kNearClosedForm = 0.1;

// Link 7 of the 7-axis arms carries the first moments (m cx, m cy) that the
// library's local model substitutes for the controller's, so that both agree.
void setLastFirstMoments(SimArm& arm, double mcx, double mcy) {
    auto& last = arm.links.back();
    last.c = KDL::Vector(mcx / last.m, mcy / last.m, last.c.z());
}

// Lengths (mm) of the arms of the KV series: shoulder height, upper arm a2,
// its sideways offset d2, forearm d4, wrist offsets d5 and d6. The 7 kg arm
// has the lengths of the smaller arms' payload coefficients, the 12 kg arm
// those of its own; the 3 and 4 kg arms are smaller still. Some have their
// upper arm offset to either side, so that payload torques show the offset:
// the 3 and 4 kg arms, and the 12 kg arm under the names "KV18" and "ZUB20".
struct KvLengths {
    const char* names[5];  // the robot type names that select it (contained)
    double shoulder, a2, d2, d4, d5, d6;
};
const KvLengths kKvArms[] = {
    {{"KV7", "ZUB7"}, 180, 490, 0, 360, 140, 100},     {{"KV12", "ZUB12"}, 200, 760, 0, 540, 140, 100},
    {{"KV18", "ZUB18"}, 200, 760, 120, 540, 140, 100}, {{"ZUB20"}, 200, 760, -120, 540, 140, 100},
    {{"WD3", "ZUD3"}, 150, 400, 120, 320, 115, 90},    {{"WD4", "ZUD4"}, 165, 440, -120, 340, 125, 95},
};

// The KV arm a type name selects, tried in the order the library tries them;
// the 12 kg arm for any other name.
const KvLengths& kvLengthsOf(const std::string& type) {
    for (const KvLengths& arm : kKvArms) {
        for (const char* name : arm.names) {
            if (name != nullptr && type.find(name) != std::string::npos) return arm;
        }
    }
    return kKvArms[1];
}

// The lengths of the other arms are those their type's payload coefficients
// are made of in the library, so that payload torques are exact.
SimArm familyArm(const std::string& type, const std::string& family, int joints) {
    SimArm a;
    a.family = family;
    a.joints = joints;
    a.dimensionsMm.assign(21, 0.0);
    auto& d = a.dimensionsMm;
    if (family == "velmo7") {
        d[5] = 360, d[8] = 400, d[14] = 400, d[20] = 200;
        a.arm = Arm::Velmo7;
        a.general = true;
        a.kin.assign(14, 0.0);
        a.kin[7] = 0.36, a.kin[9] = 0.4, a.kin[11] = 0.4, a.kin[13] = 0.2;
    } else if (family == "velmo6") {
        const bool big = type == "Velmo7";
        d[2] = 100, d[5] = 200, d[8] = big ? 437.5 : 394, d[11] = big ? 412.5 : 366, d[17] = big ? 275.5 : 250.3;
        a.arm = Arm::Velmo6;
        a.kin.assign(12, 0.0);
        a.kin[1] = d[8] / 1000, a.kin[6] = d[5] / 1000, a.kin[9] = d[11] / 1000, a.kin[11] = d[17] / 1000;
    } else if (family == "kv") {
        // Each arm of the series its own lengths, so that a model built with
        // another arm's shows in its torques.
        const KvLengths& l = kvLengthsOf(type);
        d[5] = l.shoulder, d[7] = l.d2, d[8] = l.a2, d[11] = l.d4, d[13] = l.d5, d[17] = l.d6;
        a.arm = Arm::Kv;
        a.general = true;
        a.kin = {0, l.a2 / 1000, 0, 0, 0, 0, 0, l.d2 / 1000, 0, l.d4 / 1000, l.d5 / 1000, l.d6 / 1000};
    } else {
        d[2] = 300, d[8] = 400, d[11] = 350, d[17] = 100;
        a.wf.assign(66, 0.0);
        a.nf.assign(45, 0.0);
        return a;
    }
    arm_descriptions::Random random(static_cast<unsigned>(17 + joints));
    a.links = random.Links(joints);
    for (int j = 0; j < joints; ++j) a.friction.push_back({random(0.5, 3), random(0.5, 3), random(-1, 1)});
    return a;
}

void composeParameters(SimArm& a) {
    if (a.links.empty()) return;
    a.nf = arm_descriptions::BaseParameters(a.arm, a.kin.data(), a.links, a.general);
    a.wf = arm_descriptions::WithFriction(a.nf, a.general ? 3 : 1, a.friction);
    a.nf.resize(45, 0.0);
    a.wf.resize(66, 0.0);
}

// ---- kinematics of the reported arm ----------------------------------------

KDL::Chain chainOf(const SimArm& arm) {
    using J = KDL::Joint;
    const J::JointType seven[] = {J::None, J::RotZ, J::RotY, J::RotZ, J::RotY, J::RotZ, J::RotY, J::RotZ};
    const J::JointType other[] = {J::None, J::RotZ, J::RotY, J::RotY, J::RotZ, J::RotY, J::RotZ, J::RotZ};
    const J::JointType* types = arm.family == "velmo7" ? seven : other;
    KDL::Chain chain;
    // Seven axes at most: a larger count reported by "sys.info" has no arm.
    const int joints = std::min(arm.joints, 7);
    for (int i = 0; i <= joints; ++i) {
        const bool turned = arm.family == "kv" && (i == 2 || i == 6);
        const auto k = static_cast<std::size_t>(3 * i);
        const KDL::Vector p =
            k + 2 < arm.dimensionsMm.size()
                ? KDL::Vector(arm.dimensionsMm[k], arm.dimensionsMm[k + 1], arm.dimensionsMm[k + 2]) / 1000.0
                : KDL::Vector::Zero();
        chain.addSegment(KDL::Segment(KDL::Joint(types[i]),
                                      KDL::Frame(turned ? KDL::Rotation::RotZ(M_PI) : KDL::Rotation::Identity(), p)));
    }
    return chain;
}

Model::MechUnitType mechUnitOf(const SimArm& arm) {
    if (arm.family == "velmo7") return Model::MechUnitType::Velmo7;
    if (arm.family == "velmo6") return Model::MechUnitType::Velmo6;
    return Model::MechUnitType::VelmoKVNew;
}

}  // namespace

ArmKinematics::ArmKinematics(SimController& sim)
    : arm_(simArmOf(sim.options().identity.type, sim.options().identity.jointNum)), chain_(chainOf(arm_)) {
    const unsigned n = chain_.getNrOfJoints();
    KDL::JntArray lower(n), upper(n);
    std::vector<Model::JointModel> joints;
    for (unsigned i = 0; i < n; ++i) {
        Model::JointKinematicLimits limits;
        limits.min_pos_allowed = limits.soft_lower_pos = lower(i) = -2 * M_PI;
        limits.max_pos_allowed = limits.soft_upper_pos = upper(i) = 2 * M_PI;
        limits.max_vel = limits.max_acc = limits.max_jerk = 10;
        joints.emplace_back("sim_joint", limits);
    }
    Model::RobDimensions dims;
    for (std::size_t i = 0; i < arm_.dimensionsMm.size(); ++i) dims[i] = arm_.dimensionsMm[i] / 1000.0;
    if (n == 6 || n == 7) {
        model_ = std::make_unique<Model::RobotModel>(dims, KDL::Vector(0, 0, -9.81), arm_.wf, arm_.nf,
                                                     std::vector<double>(26, 1.0), 20.0, chain_, joints,
                                                     mechUnitOf(arm_), true);
        // The 7-axis closed form judges the elbow against its joint's limits
        // and needs them within half a turn, which only its setter sees to:
        // with the +-2 pi taken at construction it found no elbow at all.
        if (n == 7) model_->m_ik_pos_solver->SetJntLimit(lower, upper);
    }
    lma_ = std::make_unique<Model::ChainIkSolverPos_LMA>(chain_, dims, lower, upper, 1e-10, 500, 1e-15);
}

ArmKinematics::~ArmKinematics() = default;

KDL::Frame ArmKinematics::flange(const KDL::JntArray& q) const {
    KDL::ChainFkSolverPos_recursive fk(chain_);
    KDL::Frame f;
    fk.JntToCart(q, f);
    return f;
}

double ArmKinematics::armAngle(const KDL::JntArray& q) {
    double psi = 0.0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (joints() == 7 && model_ && model_->m_ik_pos_solver) model_->m_ik_pos_solver->GetCurPsi(q, psi);
    return psi;
}

bool ArmKinematics::solve(const KDL::Frame& target, double psi, const KDL::JntArray& seed, KDL::JntArray& out) {
    std::lock_guard<std::mutex> lock(mutex_);  // the solvers keep working data
    const GeneralizedFrame goal{target, psi};
    for (int attempt = 0; attempt < 8; ++attempt) {
        KDL::JntArray start = seed;
        for (unsigned i = 0; i < start.rows(); ++i) start(i) += attempt == 0 ? 0.0 : 0.4 * std::sin(attempt * (i + 1));
        auto* solver = model_ ? model_->m_ik_pos_solver.get() : nullptr;
        // A seed of another configuration than the target's still finds
        // it; the numeric solver serves where the family's refuses.
        const bool solved = (solver != nullptr && (solver->CartToJnt(start, goal, out) == 0 ||
                                                   solver->CartToJntNearest(start, goal, out) == 0)) ||
                            lma_->Solve_Jnt(start, goal, out, 500) == 0;
        if (solved && KDL::Equal(flange(out), target, 1e-7)) return true;
    }
    return false;
}

bool ArmKinematics::track(const KDL::Frame& target, std::optional<double> psi, const KDL::JntArray& seed,
                          KDL::JntArray& out) {
    if (psi) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto* solver = model_ ? model_->m_ik_pos_solver.get() : nullptr;
        KDL::JntArray solved(joints());
        if (solver != nullptr && solver->CartToJntNearest(seed, GeneralizedFrame{target, *psi}, solved) == 0 &&
            KDL::Equal(flange(solved), target, 1e-7)) {
            out = solved;
            return true;
        }
    }
    return _moveOn(target, seed, out) || solve(target, psi.value_or(armAngle(seed)), seed, out);
}

bool ArmKinematics::trackPosition(const KDL::Frame& target, const KDL::JntArray& seed, KDL::JntArray& out) const {
    return dampedLeastSquares(chain_, target, seed, out, nullptr, true) <= kReached;
}

bool ArmKinematics::_moveOn(const KDL::Frame& target, const KDL::JntArray& seed, KDL::JntArray& out,
                            const JointRanges* within) const {
    return dampedLeastSquares(chain_, target, seed, out, within) <= kReached;
}

bool ArmKinematics::searchWithin(const KDL::Frame& target, const KDL::JntArray& seed, const JointRanges& ranges,
                                 KDL::JntArray& out) const {
    const unsigned n = joints();
    if (ranges.lower.size() < n) return false;
    std::optional<KDL::JntArray> nearest;
    double nearestDistance = 0.0;
    KDL::JntArray start(n), found(n);
    for (int k = 0; k < kSpreadSeeds; ++k) {
        // A Kronecker sequence over the ranges: every seed elsewhere, the
        // same seeds every time.
        for (unsigned i = 0; i < n; ++i) {
            const double share = std::fmod(0.5 + k * std::sqrt(2.0 + 3.0 * i), 1.0);
            start(i) = ranges.lower[i] + share * (ranges.upper[i] - ranges.lower[i]);
        }
        if (!_moveOn(target, start, found, &ranges)) continue;
        const double distance = (found.data - seed.data).norm();
        if (!nearest || distance < nearestDistance) {
            nearest = found;
            nearestDistance = distance;
        }
    }
    if (!nearest) return false;
    out = *nearest;
    return true;
}

std::vector<KDL::JntArray> ArmKinematics::solveAll(const KDL::Frame& target, double psi) {
    std::vector<KDL::JntArray> found;
    auto* solver = model_ ? model_->m_ik_pos_solver.get() : nullptr;
    if (solver != nullptr && joints() == 6) {
        std::vector<Model::ChainIkSolverPosAnalytical::AnglesData> solutions;
        std::lock_guard<std::mutex> lock(mutex_);
        solver->InverseKinematics(target, solutions);
        for (const auto& s : solutions) {
            KDL::JntArray q(joints());
            for (unsigned i = 0; i < joints(); ++i) q(i) = s.angles[i];
            if (KDL::Equal(flange(q), target, 1e-7)) {
                found.push_back(q);
                continue;
            }
            // The closed form of an arm with offsets comes only near some
            // solutions: steps from there reach the one it came near.
            KDL::JntArray exact(joints());
            if (_moveOn(target, q, exact) && KDL::Equal(exact, q, kNearClosedForm)) found.push_back(exact);
        }
    }
    auto* seven = dynamic_cast<Model::ChainIkSolverPos_7dof*>(solver);
    if (seven != nullptr && joints() == 7) {
        // The arm has one solution at an arm angle in each of its 16
        // configurations (signs of joints 2, 4, 6 and the reference arm).
        std::lock_guard<std::mutex> lock(mutex_);
        for (int k = 0; k < 16; ++k) {
            Model::Conf_Velmo conf;
            conf.gc2 = k < 8 ? -1 : 1;
            conf.gc4 = (k & 4) != 0 ? 1 : -1;
            conf.gc6 = (k & 2) != 0 ? 1 : -1;
            conf.theta2_ref = (k & 1) != 0 ? 15.0 : -15.0;
            Model::Q4_ABC abc;
            // An elbow this configuration cannot bend to has no solution.
            if (seven->Compute_Q4_ABC(target, conf, abc) != 0) continue;
            KDL::JntArray q(7);
            seven->Solve_Jnt(conf, psi, abc, q);
            double at = 0.0;
            const bool atPsi = seven->GetCurPsi(q, at) == 1 && std::abs(std::remainder(at - psi, 2 * M_PI)) <= 1e-7;
            const bool known = std::any_of(found.begin(), found.end(),
                                           [&](const KDL::JntArray& other) { return KDL::Equal(other, q, 1e-9); });
            if (atPsi && !known && KDL::Equal(flange(q), target, 1e-7)) found.push_back(q);
        }
    }
    if (found.empty()) {
        KDL::JntArray q(joints());
        if (solve(target, psi, KDL::JntArray(joints()), q)) found.push_back(q);
    }
    return found;
}

namespace {

// ---- wire forms -------------------------------------------------------------

bool numbers(const Json::Value& v, std::size_t count, double* out) {
    if (!v.isArray() || v.size() < count) return false;
    for (Json::ArrayIndex i = 0; i < count; ++i) {
        if (!v[i].isNumeric()) return false;
        out[i] = v[i].asDouble();
    }
    return true;
}

bool frameOf(const Json::Value& v, KDL::Frame& f) {
    double t[3], r[3];
    if (!v.isObject() || !numbers(v["trans"], 3, t) || !numbers(v["rot"], 3, r)) return false;
    f = KDL::Frame(KDL::Rotation::RPY(r[0], r[1], r[2]), KDL::Vector(t[0], t[1], t[2]));
    return true;
}

// The tool's end on the flange and the reference frame in the base; both
// the identity without a tool set. False for a malformed one.
bool toolOf(const Json::Value& request, KDL::Frame& end, KDL::Frame& ref) {
    end = ref = KDL::Frame::Identity();
    if (!request.isObject() || !request.isMember("tool_set")) return true;
    const Json::Value& t = request["tool_set"];
    return frameOf(t["end"], end) && frameOf(t["ref"], ref);
}

Json::Value array(const double* values, std::size_t count) {
    Json::Value out(Json::arrayValue);
    for (std::size_t i = 0; i < count; ++i) out.append(values[i]);
    return out;
}

// Quarter-turn index of a joint angle.
int quarterOf(double angle) { return static_cast<int>(std::floor(angle / (M_PI / 2))); }

// Quarter-turn index of each joint.
Json::Value confOf(const KDL::JntArray& q) {
    Json::Value out(Json::arrayValue);
    for (unsigned i = 0; i < q.rows(); ++i) out.append(quarterOf(q(i)));
    return out;
}

constexpr int kInvalidRequest = -2;
constexpr int kNoSolution = -1;
// A target the arm reaches only with a joint past its range.
constexpr int kOverLimitCode = -34;

Json::Value forward(HandlerContext& context) {
    auto& kin = context.sim.extension<ArmKinematics>();
    const Json::Value& p = context.param;
    const Json::Value& joints = p.isObject() ? p["jnt_pos"] : p;
    KDL::JntArray q(kin.joints());
    KDL::Frame end, ref;
    if (joints.size() != kin.joints() || !numbers(joints, kin.joints(), q.data.data()) || !toolOf(p, end, ref)) {
        return Json::Value(kInvalidRequest);
    }
    const KDL::Frame pose = ref.Inverse() * kin.flange(q) * end;
    double r[3];
    pose.M.GetRPY(r[0], r[1], r[2]);
    Json::Value data(Json::objectValue);
    data["trans"] = array(pose.p.data, 3);
    data["rot"] = array(r, 3);
    data["conf"] = confOf(q);
    data["elb"] = kin.armAngle(q);
    Json::Value reply(Json::objectValue);
    reply["data"] = data;
    return reply;
}

// The flange pose a posture request asks for, and its arm angle.
bool targetOf(const Json::Value& p, KDL::Frame& flange, double& psi) {
    KDL::Frame pose, end, ref;
    if (!frameOf(p, pose) || !toolOf(p, end, ref)) return false;
    flange = ref * pose * end.Inverse();
    psi = 0.0;
    if (p["redundant"].isArray() && !p["redundant"].empty() && p["redundant"][0].isNumeric()) {
        psi = p["redundant"][0].asDouble();
    } else if (p["elb"].isNumeric()) {
        psi = p["elb"].asDouble();
    }
    return true;
}

// A request's offset applied to its target: "offs" moves it in the base,
// "reltool" in its own frame. False for a malformed offset.
bool applyOffset(const Json::Value& posture, KDL::Frame& target) {
    const Json::Value& offset = posture["offset"];
    if (offset.isNull()) return true;
    KDL::Frame by;
    if (!offset.isObject() || !offset["type"].isString() || !frameOf(offset, by)) return false;
    const std::string type = offset["type"].asString();
    if (type == "offs") {
        target = KDL::Frame(by.M * target.M, target.p + by.p);
    } else if (type == "reltool") {
        target = target * by;
    }
    return true;
}

// The configuration a request asks for: the quarter-turn index of each joint
// in "conf" (as calcFk reports it, cut or padded by the client); none when
// it gives no such list.
std::optional<std::vector<int>> confAsked(const Json::Value& posture, unsigned joints) {
    std::vector<double> values(joints);
    if (!posture.isObject() || !numbers(posture["conf"], joints, values.data())) return std::nullopt;
    std::vector<int> conf;
    for (double v : values) {
        if (!(std::abs(v) <= 64) || v != std::floor(v)) return std::nullopt;
        conf.push_back(static_cast<int>(v));
    }
    return conf;
}

// How far a solution lies from what a request asks for: first from the
// configuration asked for (quarter turns), then from the joints it should
// be nearest.
struct Remoteness {
    int quarters = 0;
    double distance = 0.0;
    bool operator<(const Remoteness& other) const {
        return quarters != other.quarters ? quarters < other.quarters : distance < other.distance;
    }
};

// How far past a range's end a solved joint may lie and still count as at
// that end: the solvers' rounding.
constexpr double kRangeRounding = 1e-9;

// The whole turns of each joint of `q` that bring it inside its range and
// into the quarter turn asked for, else nearest `closeTo`; and how far it
// then lies. None (q partly turned) when a joint has no turn inside its range.
std::optional<Remoteness> turnToward(KDL::JntArray& q, const std::optional<std::vector<int>>& conf,
                                     const KDL::JntArray& closeTo, const JointRanges& ranges) {
    Remoteness total;
    for (unsigned i = 0; i < q.rows(); ++i) {
        const double lower = i < ranges.lower.size() ? ranges.lower[i] : -2 * M_PI;
        const double upper = i < ranges.upper.size() ? ranges.upper[i] : 2 * M_PI;
        std::optional<Remoteness> best;
        double chosen = q(i);
        const double first = q(i) + 2 * M_PI * std::ceil((lower - kRangeRounding - q(i)) / (2 * M_PI));
        for (double angle = first; angle <= upper + kRangeRounding; angle += 2 * M_PI) {
            const double inside = std::clamp(angle, lower, upper);
            const Remoteness r{conf ? std::abs(quarterOf(inside) - (*conf)[i]) : 0, std::abs(inside - closeTo(i))};
            if (!best || r < *best) {
                best = r;
                chosen = inside;
            }
        }
        if (!best) return std::nullopt;
        q(i) = chosen;
        total.quarters += best->quarters;
        total.distance += best->distance * best->distance;
    }
    return total;
}

// The solutions' joints where they reach the target exactly: the closed forms
// of the arms with offsets come within 1e-7, and steps from there bring them
// the rest of the way.
void refine(ArmKinematics& kin, const KDL::Frame& target, std::vector<KDL::JntArray>& solutions) {
    if (kin.joints() == 7) return;
    for (KDL::JntArray& q : solutions) {
        KDL::JntArray exact(kin.joints());
        if (kin.track(target, std::nullopt, q, exact) && KDL::Equal(exact, q, 1e-4)) q = exact;
    }
}

Json::Value inverse(HandlerContext& context) {
    auto& kin = context.sim.extension<ArmKinematics>();
    KDL::Frame target;
    double psi = 0.0;
    if (!targetOf(context.param, target, psi)) return Json::Value(kInvalidRequest);
    // As a controller answers: of the solutions inside the joints' ranges
    // (the soft limits when on), the one in the configuration asked for, else
    // the one nearest it; among those, the one nearest the joints where the
    // arm stands. A 7-axis arm's solution keeps the arm angle asked for. A
    // target reached only past the ranges is over the limits.
    const JointRanges ranges = context.sim.extension<JointLimits>().current();
    const auto conf = confAsked(context.param, kin.joints());
    KDL::JntArray here(kin.joints());
    const std::vector<double> standing = context.sim.extension<RobotState>().values().jointPos;
    for (unsigned i = 0; i < here.rows() && i < standing.size(); ++i) here(i) = standing[i];
    std::vector<KDL::JntArray> solutions = kin.solveAll(target, psi);
    // The numeric solver, from the joints asked for and from where the arm
    // stands, finds what the closed forms leave out.
    std::vector<KDL::JntArray> seeds{here};
    // The middle of the configuration asked for.
    KDL::JntArray middle(kin.joints());
    if (conf) {
        for (unsigned i = 0; i < middle.rows(); ++i) middle(i) = ((*conf)[i] + 0.5) * M_PI / 2;
        seeds.push_back(middle);
    }
    for (const KDL::JntArray& seed : seeds) {
        KDL::JntArray q(kin.joints());
        if (kin.solve(target, psi, seed, q)) solutions.push_back(q);
    }
    refine(kin, target, solutions);
    Remoteness nearest;
    const auto nearestOf = [&](const std::vector<KDL::JntArray>& candidates) {
        std::optional<KDL::JntArray> best;
        for (KDL::JntArray q : candidates) {
            if (kin.joints() == 7 && !(std::abs(std::remainder(kin.armAngle(q) - psi, 2 * M_PI)) <= 1e-7)) continue;
            const auto r = turnToward(q, conf, here, ranges);
            if (r && (!best || *r < nearest)) {
                best = q;
                nearest = *r;
            }
        }
        return best;
    };
    std::optional<KDL::JntArray> best = nearestOf(solutions);
    if (conf && (!best || nearest.quarters > 0)) {
        // None in the configuration asked for, or none at all: the closed
        // forms and the solver's seeds above may leave it out (an arm with
        // offsets, a posture by a singularity or by the edge of a quarter),
        // which steps from its middle, at the arm angle asked for, and a
        // search over its quarter turns, inside the ranges, find.
        const std::optional<double> armAngle = kin.joints() == 7 ? std::optional<double>(psi) : std::nullopt;
        KDL::JntArray q(kin.joints());
        if (kin.track(target, armAngle, middle, q)) solutions.push_back(q);
        JointRanges quarters = ranges;
        bool inside = quarters.lower.size() >= kin.joints() && quarters.upper.size() >= kin.joints();
        for (unsigned i = 0; inside && i < kin.joints(); ++i) {
            quarters.lower[i] = std::max(quarters.lower[i], (*conf)[i] * M_PI / 2);
            quarters.upper[i] = std::min(quarters.upper[i], ((*conf)[i] + 1) * M_PI / 2);
            inside = quarters.lower[i] < quarters.upper[i];
        }
        if (inside && kin.searchWithin(target, middle, quarters, q)) solutions.push_back(q);
        best = nearestOf(solutions);
    }
    if (!best) {
        // None inside the ranges, or none found at all: the arms without a
        // closed form have solutions the solver's seeds above miss, which a
        // search over the ranges finds.
        KDL::JntArray within(kin.joints());
        if (kin.searchWithin(target, here, ranges, within)) {
            solutions.push_back(within);
            best = nearestOf({within});
        }
    }
    if (best) {
        Json::Value reply(Json::objectValue);
        reply["data"] = array(best->data.data(), best->rows());
        return reply;
    }
    if (!solutions.empty()) return Json::Value(kOverLimitCode);
    Json::Value reply(Json::objectValue);
    reply["error"] = kNoSolution;
    return reply;
}

Json::Value allInverse(HandlerContext& context) {
    auto& kin = context.sim.extension<ArmKinematics>();
    KDL::Frame target;
    double psi = 0.0;
    if (!targetOf(context.param, target, psi)) return Json::Value(kInvalidRequest);
    Json::Value result(Json::arrayValue);
    for (const KDL::JntArray& q : kin.solveAll(target, psi)) {
        Json::Value entry(Json::objectValue);
        entry["jnt"] = array(q.data.data(), q.rows());
        entry["conf"] = confOf(q);
        result.append(entry);
    }
    Json::Value reply(Json::objectValue);
    reply["data"]["result"] = result;
    return reply;
}

Json::Value robotModel(HandlerContext& context) {
    const auto& identity = context.sim.options().identity;
    const SimArm arm = simArmOf(identity.type, identity.jointNum);
    Json::Value reply(Json::objectValue);
    reply["rd"] = array(arm.dimensionsMm.data(), arm.dimensionsMm.size());
    reply["wf"] = array(arm.wf.data(), arm.wf.size());
    reply["nf"] = array(arm.nf.data(), arm.nf.size());
    return reply;
}

}  // namespace

SimArm simArmOf(const std::string& type, int joints) {
    // By axis count; the two 6-axis arms of the closed-form family by name.
    std::string family = joints == 7 ? "velmo7" : joints == 6 ? "kv" : "generic";
    if (joints == 6 && (type == "Velmo3" || type == "Velmo7")) family = "velmo6";
    SimArm arm = familyArm(type, family, joints);
    if (type == "VelmoPro3") setLastFirstMoments(arm, -0.0421214173767579, -0.001276563094552711);
    if (type == "VelmoPro7") setLastFirstMoments(arm, -0.006432889228060048, 0.007339095464720663);
    composeParameters(arm);
    return arm;
}

bool frameFromJson(const Json::Value& value, KDL::Frame& frame) { return frameOf(value, frame); }

Json::Value frameToJson(const KDL::Frame& frame) {
    double rpy[3];
    frame.M.GetRPY(rpy[0], rpy[1], rpy[2]);
    Json::Value out(Json::objectValue);
    out["trans"] = array(frame.p.data, 3);
    out["rot"] = array(rpy, 3);
    return out;
}

ArmKinematics::Reach ArmKinematics::reach(const Json::Value& posture, const KDL::JntArray& seed,
                                          const JointRanges& ranges, KDL::JntArray& out) {
    KDL::Frame target;
    double psi = 0.0;
    if (!posture.isObject() || !targetOf(posture, target, psi) || !applyOffset(posture, target)) {
        return Reach::outOfReach;
    }
    const std::vector<double> closeTo(seed.data.data(), seed.data.data() + seed.rows());
    const auto inside = [&](const KDL::JntArray& q) {
        std::vector<double> wrapped(q.data.data(), q.data.data() + q.rows());
        if (!ranges.wrapInto(wrapped, closeTo)) return false;
        for (unsigned i = 0; i < out.rows() && i < wrapped.size(); ++i) out(i) = wrapped[i];
        return true;
    };
    out.resize(joints());
    KDL::JntArray found(joints());
    const bool solved = _moveOn(target, seed, found) || solve(target, psi, seed, found);
    if (solved && inside(found)) return Reach::reached;
    if (_moveOn(target, seed, found, &ranges) || (solved && searchWithin(target, seed, ranges, found))) {
        out = found;
        return Reach::reached;
    }
    return solved ? Reach::overLimit : Reach::outOfReach;
}

void installModelHandlers(SimController& sim) {
    sim.handle("eci.robot_model", robotModel);
    sim.handle("sys.calc.fk", forward);
    sim.handle("sys.calc.ik", inverse);
    sim.handle("utils.calc.all.ik", allInverse);
}

}  // namespace tandu::sim
