#pragma once

// Weaving, laser seam tracking and weld offsets: the small welding service a
// robot hands out beside the arc-welding one (tanduSDK/arc_welding.h).
//
//   qorvex::VelmoRobot robot("192.168.0.160", "192.168.0.100");
//   qorvex::BaseWelding welding = robot.welding();
//   std::error_code ec;
//   qorvex::WeaveParams weave;
//   weave.frequency = 2.0;
//   weave.amplitude = 0.003;
//   welding.setWeaveParameters(weave, ec);   // may change while weaving runs
//   welding.setWeave(true, ec, 2.0, 0.003, {0.1, 0.0, 0.1});
//   ...
//   welding.setWeave(false, ec);
//
// Every operation is exactly one request to the controller, made on the
// calling thread, which it blocks until the answer arrives or the robot's
// request time-out (10 s) passes. No operation throws, retries, starts a
// thread or keeps anything: weaving and tracking state live in the
// controller. Values are sent as given, in the controller's units, for the
// controller to judge; the library checks only that numbers are finite,
// that enum values are ones their enum names, and the ranges an operation
// states.
//
// Errors reported in `ec`: 256 (not connected, or the object was moved
// from), 257 (an answer without the expected key, or one the operation
// cannot read), 263 (no answer in time), 258 and 259 (arguments refused
// before sending, see each operation; a NaN or an infinity anywhere in what
// would be sent, and an enum value the enum does not name (an integer cast
// to it), are always 259; each refusal writes one error line to the
// process-wide and the robot's log, "<call> refused, <field>: <reason>
// (<code>)"), and the controller's own codes.
//
// An object may be used from several threads at once: each call is a request
// of its own on the robot's command channel. It keeps that channel alive and
// stays usable after the robot that handed it out is gone; copies are
// independent objects over the same channel.

#include <array>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "tanduSDK/base.h"
#include "tanduSDK/export.h"

namespace qorvex {

class XService;

/// Shape of the weaving motion.
enum class WeavingType : int { ZIGZAG = 0, SINE = 1, CIRCULAR = 2 };

/// What dwells at the turning points of the weaving.
enum class DwellType : int { ROBOT_STAY = 0, WEAVE_STOP = 1 };

/// The controller's name of a weaving shape; "zigzag" for a value outside
/// the enumeration.
TANDU_API std::string getWeavingTypeStr(WeavingType type);
/// The controller's name of a dwell type; "robot_stay" for a value outside
/// the enumeration.
TANDU_API std::string getDwellTypeStr(DwellType type);

/// Weaving parameters; ranges are the controller's, the library sends what
/// the record holds. A weaving or dwell type the enum does not name is
/// refused (259), as it would go out as another shape's name.
struct WeaveParams {
    double frequency = 0.1;                          ///< Hz, 0.1..5
    double amplitude = 0.0001;                       ///< one-sided, m, 0.0001..0.05
    WeavingType weaving_type = WeavingType::ZIGZAG;  ///< the weave's shape
    DwellType dwell_type = DwellType::ROBOT_STAY;    ///< circular weaving needs WEAVE_STOP
    std::array<double, 3> dwell_time{};              ///< left, middle, right, s, each >= 0
    double inclination_angle = 0.0;                  ///< rad
    std::array<double, 2> elevation_angle{};         ///< left, right, rad
    double radius = 0.001;                           ///< circular weaving, m
    bool phase_invert = false;  ///< true: right (counter-clockwise) first; false: left (clockwise) first
};

/// Laser seam tracking parameters, in the controller's units. Checked
/// before sending (see setLaserTrackParameters).
struct LaserTrackParams {
    double vmax = 0.0;          ///< speed limit, > 0
    double amax = 0.0;          ///< acceleration limit, > 0
    double jmax = 0.0;          ///< jerk limit, > 0
    double filter1 = 0.0;       ///< 0..10
    double filter2 = 0.0;       ///< 0..1
    double filter3 = 0.0;       ///< 0..1
    double delay_time = 0.0;    ///< >= 0
    double cycle_time = 0.0;    ///< 0..0.5
    bool y_dir = false;         ///< track along y
    double y_max = 0.0;         ///< >= 0
    bool z_dir = false;         ///< track along z
    double z_max = 0.0;         ///< >= 0
    std::string coord_feature;  ///< "xz" or "yz", exactly
};

/// Weaving, laser seam tracking and weld offsets over a robot's command channel; BaseRobot::welding hands it out.
/// Each operation is one request made on the calling thread; none throws.
class TANDU_API BaseWelding : public Base<BaseWelding> {
public:
    class TANDU_HIDDEN Impl;

    /// Shares the robot's command channel; sends nothing.
    explicit BaseWelding(std::shared_ptr<XService> service);
    /// Releases its share of the command channel; sends nothing.
    virtual ~BaseWelding();
    /// Another object over the same channel.
    BaseWelding(const BaseWelding& other);
    /// Takes a share of `other`'s channel.
    BaseWelding& operator=(const BaseWelding& other);
    /// The source is left without a channel: its operations report 256.
    BaseWelding(BaseWelding&& other) noexcept;
    /// Takes `other`'s channel; `other` reports 256 afterwards.
    BaseWelding& operator=(BaseWelding&& other) noexcept;

    // --- weaving ------------------------------------------------------------------
    /// Starts weaving with the given values (dwelling with the robot), or
    /// stops it; the values are not sent when stopping. Reports the
    /// controller's refusal.
    void setWeave(bool enable, std::error_code& ec, double frequency = 0.0, double amplitude = 0.0,
                  const std::array<double, 3>& dwell_time = {}) noexcept;
    /// Weaving acceleration and jerk.
    void setSwingMotion(double acceleration, double jerk, std::error_code& ec) noexcept;
    /// All weaving parameters; may be called while weaving runs. 259, nothing
    /// sent, for a weaving or dwell type the enum does not name.
    void setWeaveParameters(WeaveParams weaveParams, std::error_code& ec) noexcept;
    /// Frequency, amplitude, dwell times and shape only; 259, nothing sent,
    /// for a weaving type the enum does not name.
    void setWeaveParameters(double frequency, double amplitude, std::error_code& ec,
                            const std::array<double, 3>& dwell_time = {},
                            WeavingType weavingType = WeavingType::ZIGZAG) noexcept;
    /// Switches the output `name` by `action` with the weaving motion.
    void bindWeaveDo(const std::string& name, const std::string& action, bool value, std::error_code& ec) noexcept;
    /// Releases the output `name` from the weaving motion.
    void unbindWeaveDo(const std::string& name, std::error_code& ec) noexcept;

    // --- laser seam tracking ---------------------------------------------------------
    /// 258 when a value is out of its range (checked first), 259 when
    /// coord_feature is neither "xz" nor "yz"; nothing is sent then.
    void setLaserTrackParameters(const LaserTrackParams& params, std::error_code& ec) noexcept;
    /// Reports the controller's refusal.
    void startTracking(std::error_code& ec) noexcept;
    /// Stops laser seam tracking; reports the controller's refusal.
    void stopTracking(std::error_code& ec) noexcept;
    /// Where the laser sensor sits; only trans and rpy are sent.
    void setSensorFrame(const Frame& frame, std::error_code& ec) noexcept;
    /// Adds to the tracked offset while weaving.
    void adjustTrackOffset(const std::array<double, 3>& offset, std::error_code& ec) noexcept;
    /// Hands the controller a seam offset measured elsewhere; ec reports a
    /// failed exchange or the controller's refusal (its code).
    void addLaserTrackOffset(double x, double z, bool valid, std::error_code& ec) noexcept;
    /// As the form above, with an offset along y too.
    void addLaserTrackOffset(double x, double y, double z, bool valid, std::error_code& ec) noexcept;
    /// Not offered by the controller: always -259, `offset` untouched.
    void getLaserOffset(double a, double b, Frame& offset, std::error_code& ec) noexcept;

    // --- weld offsets --------------------------------------------------------------------
    // The controller applies each offset to its point; the points are
    // replaced by its results (matrix form zero). A controller refusal is
    // -50003, and the points are then left as they were.
    /// Offsets `start` and `target` by their offsets, as the controller computes them.
    void calcWeldOffset(Frame& start, const Frame& startOffset, Frame& target, const Frame& targetOffset,
                        std::error_code& ec) noexcept;
    /// `aux` is replaced only when the controller answers an aux point.
    void calcWeldOffset(Frame& start, const Frame& startOffset, Frame& target, const Frame& targetOffset, Frame& aux,
                        const Frame& auxOffset, std::error_code& ec) noexcept;
    /// As calcWeldOffset, with the controller working out the offsets' z.
    void calcWeldOffsetCalculatedZ(Frame& start, const Frame& startOffset, Frame& target, const Frame& targetOffset,
                                   std::error_code& ec) noexcept;
    /// As calcWeldOffset, with the controller working out the offsets' z.
    void calcWeldOffsetCalculatedZ(Frame& start, const Frame& startOffset, Frame& target, const Frame& targetOffset,
                                   Frame& aux, const Frame& auxOffset, std::error_code& ec) noexcept;
    /// Offset vectors of start and target from two taught points and their
    /// offsets. A result the controller leaves out keeps its content.
    void transformOffsetByTeaching(const Frame& start, const Frame& target, const Frame& teachPoint1,
                                   double teachOffset1, const Frame& teachPoint2, double teachOffset2,
                                   std::array<double, 3>& startResult, std::array<double, 3>& targetResult,
                                   std::error_code& ec) noexcept;
    /// One offset path per entry of the controller's answer. Needs at least
    /// two path points and either no taught points or one fewer than path
    /// points (else 259, nothing sent). Each offset is {x, x_end, y, z, rx,
    /// ry, rz}. On a controller refusal `index` receives the point it
    /// names (-1 when none); returns an empty list on any failure.
    std::vector<std::vector<Frame>> calcWeldOffset_Multi(const std::vector<Frame>& pathPoints,
                                                         const std::vector<Frame>& teachPoints,
                                                         const std::vector<std::array<double, 7>>& offsets, int& index,
                                                         std::error_code& ec) noexcept;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qorvex
