#pragma once

// Arc welding: the welding data the controller keeps (named arc-on, weld,
// arc-off, weave, segment, laser-track and laser-search sets, laser sensors,
// hand-eye results, arc-tracking sets, the adaptive-weave set, the welder's
// signal bindings and its characteristic curves) and the welding process
// (welder set-up, wire feed, gas, current and voltage, arc tracking,
// hand-eye calibration, anti-collision).
//
//   qorvex::VelmoRobot robot("192.168.0.160", "192.168.0.100");
//   qorvex::ArcWelding welding = robot.arcWelding();
//   std::error_code ec;
//   qorvex::ArcWelding::ArcData weld;
//   weld.name = "fillet_6mm";
//   weld.current = 180;
//   weld.voltage = 22.5;
//   welding.setArcData(weld, ec);                      // stored on the controller
//   auto back = welding.getArcData("fillet_6mm", ec);
//   welding.setWeldMode(qorvex::ArcWelding::WeldMode::Simu, ec);
//
// Every operation is exactly one request to the controller, made on the
// calling thread, which it blocks until the answer arrives or the robot's
// request time-out (10 s) passes. No operation throws, retries, starts a
// thread or keeps anything: the controller holds all welding data and does
// all welding work. Getters return the record's defaults whenever they
// report a failure.
//
// Errors reported in `ec`: 256 (not connected, or the object was moved
// from), 257 (answer without the expected key), 263 (no answer in time),
// 259 (an argument refused before sending: a non-finite number anywhere, a
// wire or gas time below 0.1 s when starting, the "analog" protocol of the
// short setWelder, a weld mode or laser sensor type outside its enumeration
// (an integer cast to it); nothing is sent, and one error line to the
// process-wide and the robot's log names the call, the field and why:
// "<call> refused, <field>: <reason> (<code>)"),
// -260 (an answer the library cannot read) and the controller's own codes,
// passed on unchanged (the -677xx and -700xx welding codes among them).
//
// Values: beyond the checks above and the ranges stated at an operation,
// every value (a current, a voltage, a speed, a name, a sensor setting) goes
// to the controller as given, which judges it.
//
// Removing an empty list of names sends nothing and reports success.
//
// An object may be used from several threads at once: each call is a request
// of its own on the robot's command channel. It keeps that channel alive and
// stays usable after the robot that handed it out is gone; copies are
// independent objects over the same channel.

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "tanduSDK/base.h"
#include "tanduSDK/export.h"
#include "tanduSDK/motion_command.h"

namespace qorvex {

class XService;

class TANDU_API ArcWelding : public Base<ArcWelding> {
public:
    class TANDU_HIDDEN Impl;

    // --- arc-on, weld and arc-off sets ------------------------------------------------
    // Ranges in the comments are the controller's; the library sends what a
    // record holds.

    /// The first fields of the arc-on, weld and arc-off sets.
    struct ProcessData {
        std::string name = "default";  ///< the key the controller stores the set under
        std::string annotation;
        /// "flat_characteristic", "low_spatter", "pulse", "double_pulse",
        /// "dc_spot_welding", "pulsed_spot_welding" or "deep_penetration".
        std::string mode = "flat_characteristic";
        std::string current_mode = "current";  ///< "current" (A) or "wire_feed" (mm/s of wire)
        std::string voltage_mode = "unified";  ///< "separate" (V) or "unified" (V or %)
        double current = 0.0;                  ///< 0..2000
        double voltage = 0.0;                  ///< 0..100 V separate, -30..30 unified
    };

    /// Striking the arc again after a failed strike.
    struct ReArcOnParam {
        bool enable = false;
        int retry_time = 3;                ///< number of attempts, 1..20
        int wire_retract_delay_time = 50;  ///< ms
        int wire_retract_time = 200;       ///< ms
        double current_step = 0.0;         ///< A added per attempt, 0..50
        double voltage_step = 0.0;         ///< V or % added per attempt, 0..10
    };

    /// Scratch start.
    struct ScratchArconParam {
        bool enable = false;
        int distance = 20;    ///< mm
        int back_speed = 50;  ///< mm/s
        int step = 5;         ///< mm
    };

    /// How the arc is struck (times in ms).
    struct ArcOnData : ProcessData {
        int hold_time = 200;
        int detect_time = 2000;
        int confirm_time = 200;
        int preflow_time = 200;
        int prearc_time = 0;
        double slow_wire_feed_speed = 1.0;  ///< m/min, 1..21
        int pre_wirefeed_time = 200;
        int ramp_time = 200;
        ReArcOnParam re_arcon;
        ScratchArconParam scratch_arcon;
    };

    /// Reaction to an arc break while welding.
    struct ArcBreakParam {
        int detect_time = 200;                            ///< ms
        std::string arc_break_option = "stop_and_alarm";  ///< or "continue_running", "auto_arc_reignition"
        /// mm moved back before a restart strikes the arc again; 0: none
        /// (cancelAutoGoBackOnce skips it once).
        int restart_back_distance = 10;
    };

    /// The values while welding.
    struct ArcData : ProcessData {
        double weld_speed = 10.0;  ///< mm/s
        int ramp_time = 200;       ///< ms
        ArcBreakParam arc_break_param;
    };

    /// The pulse that frees a stuck wire.
    struct AntiWireStickParam {
        bool enable = false;
        double current = 30.0;  ///< A
        double voltage = 10.0;  ///< % (unified) or V (separate)
        int time = 500;         ///< ms
    };

    /// How the weld is ended (times in ms).
    struct ArcOffData : ProcessData {
        int hold_time = 500;
        int delay_gasoff_time = 200;
        int detect_time = 5000;
        int retract_time = 100;
        int wire_stick_detection_time = 500;
        AntiWireStickParam anti_wire_stick_param;
    };

    // --- weave, adaptive-weave and segment sets ------------------------------------------

    struct Amplitude {
        double left = 0.1;   ///< mm
        double right = 0.1;  ///< mm
    };

    struct ElevationAngle {
        double left = 0.0;   ///< degrees
        double right = 0.0;  ///< degrees
    };

    struct WeaveData {
        std::string name = "default";
        std::string annotation;
        std::string weaving_reference = "cycle";  ///< "length" or "cycle"
        std::string pattern = "triangular";       ///< "triangular", "sine", "circular" or "figure_8"
        double weave_length_frequency = 0.1;      ///< mm by length, Hz by cycle
        Amplitude amplitude;
        std::string dwell_type = "robot_stay";   ///< or "weave_stop"
        std::array<int, 3> dwell_time{0, 0, 0};  ///< ms at the left edge, the middle, the right edge
        double radius = 0.1;                     ///< mm (circular and figure-8)
        bool phase_invert = false;
        std::string elevation_type = "v_pattern";  ///< or "triangular"
        ElevationAngle elevation_angle;
        double inclination_angle = 0.0;  ///< degrees
        double acc = 0.5;                ///< mm/s²
        double jerk = 5.0;               ///< mm/s³
    };

    /// The controller's one adaptive-weave set.
    struct WeaveAdaptiveData {
        bool isAdaptive = false;
        double groove_width_standard = 4.0;  ///< mm
        double groove_width_ratio = 4.0;
        double max_groove_width = 6.0;  ///< mm
        double max_electric = 300.0;    ///< A
        double max_speed = 8.0;         ///< mm/s
    };

    /// Segmented (stitch) welding.
    struct SegData {
        std::string name = "default";
        std::string annotation;
        std::string seg_type = "normal";
        std::string non_welded_speed = "v5";  ///< a predefined speed of the controller
        double welded_distance = 0.1;         ///< mm
        double non_welded_distance = 0.1;     ///< mm
    };

    // --- welder signal bindings and characteristic curves ----------------------------------

    /// One welder signal's binding to a controller signal.
    struct IOData {
        std::string name;  ///< "DI0", "DO1", "AO2", "AI3" or a register's name
        /// 0 not set, 1 DI, 2 DO, 3 AO, 4 AI, 5 register.
        int type = 0;
        int bias = 0;  ///< element of the register (type 5)
        bool enable = false;
    };

    /// The bindings of the thirteen welder signals.
    struct IOSetting {
        IOData arc_on;
        IOData wire_feed;
        IOData wire_feed_back;
        IOData gas_test;
        IOData positioning_enable;
        IOData arc_on_success;
        IOData positioning_feedback;
        IOData current_set;
        IOData voltage_set;
        IOData current_get;
        IOData voltage_get;
        IOData robot_ready;
        IOData error;  ///< the welder's alarm signal
    };

    /// A current or voltage characteristic curve. Only the name and the
    /// points are sent; the controller computes slope and intercept.
    struct CharacteristicCurveData {
        std::string name = "default";
        double intercept = 0.0;
        std::vector<std::array<double, 2>> points;
        double slope = 0.0;
    };

    // --- welder and process ---------------------------------------------------------------

    struct WelderSetting {
        std::string protocol = "ethercat";
        std::string mfr;
        std::string model;
        int current_type = 0;  ///< rated current class, A
        std::string current_file;
        std::string voltage_file;
        double wire_diameter = 0.0;
        std::string shielding_gas;
        int program_number = 0;
    };

    /// The welder's live status, as getWelderStatus reads it and the
    /// arcWeldState event reports it.
    struct WelderStatus {
        double current = 0.0;  ///< A
        double voltage = 0.0;  ///< V
        std::string state = "disabled";
        int speed = 0;                  ///< mm/s
        std::error_code running_error;  ///< in the library's category
        std::string welding_name;
        int arc_welding = -1;           ///< 0 striking, 1 welding, 2 ending; -1 none reported
        double welding_distance = 0.0;  ///< m since the last arc-on
        int welding_path_num = 0;       ///< welding moves begun since the last arc-on
    };

    struct ArcWeldRunningParam {
        double test_run_speed = 200.0;  ///< mm/s of a dry run
        double wire_feed_speed = 1.0;   ///< m/min of manual feed and retract
        int gas_detect_time = 15;       ///< s
    };

    enum class WeldMode : int { TestRun = 0, Simu = 1, Real = 2 };

    // --- laser sensors, laser track and search sets ------------------------------------------

    struct LaserTrackData {
        std::string name = "default";
        int job_number = 0;
        bool y_comp = false;
        bool z_comp = false;
        double max_invalid_length = 10.0;  ///< mm of invalid seam before tracking stops
    };

    struct LaserSearchData {
        std::string name = "default";
        int job_number = 0;
        std::string search_type = "point";
        std::string search_mode = "continuous";   ///< or "static", "step"
        double step_length = 2.0;                 ///< mm
        std::string joint_type = "corner_joint";  ///< or "lap_joint", "butt_joint"
    };

    enum class LaserSensorType : int { CRNT = 0, SMART_IMAGE = 1, INTELLIGENT = 2 };

    struct LaserSensorCfg {
        std::string name = "sensor0";  ///< the device name, also its key
        std::string ip = "192.168.1.100";
        int port = 502;
        /// A type the enum does not name makes setLaserSensorCfg give 259.
        LaserSensorType type = LaserSensorType::CRNT;
        int overtime = 1000;           ///< connection time-out, ms
        int communication_cycle = 70;  ///< ms
    };

    // --- hand-eye calibration ---------------------------------------------------------------

    struct HandeyeData {
        std::string name;
        bool mode = false;                  ///< true: xyz_abc holds the result; false: rotMatrix and transVector
        std::array<double, 6> xyz_abc{};    ///< mm and rad
        std::array<double, 9> rotMatrix{};  ///< row-major
        std::array<double, 3> transVector{};
    };

    /// One calibration point as the controller measured it.
    struct CalibrationResult {
        int id = 0;  ///< 0 the tip point, 1..6 the calibration points
        std::vector<double> p_robot = std::vector<double>(6, 0.0);
        std::vector<double> p_laser = std::vector<double>(3, 0.0);
    };

    // --- arc tracking and anti-collision ------------------------------------------------------

    struct LrTrackParam {
        double pid = 5.0;
        double curr_bias_offset = 5.0;
        double min_compensation = 0.01;  ///< mm
        double max_compensation = 0.7;   ///< mm
    };

    /// The left-right gains for the up-down direction, and the base current.
    struct UdTrackParam : LrTrackParam {
        double base_current = 0.0;  ///< A
        int sampling_start_period = 5;
        int sampling_duration_period = 1;
    };

    struct ArcTrackParam {
        std::string name;
        std::string annotation;
        int delay_time = 0;  ///< ms
        int cycle = 6;
        bool lr_enable = false;
        bool ud_enable = false;
        LrTrackParam lr_param;
        UdTrackParam ud_param;
    };

    struct AnticollisionState {
        std::string signal;  ///< the DI the sensor is wired to
        bool enable = false;
        bool block = false;  ///< masked
        int countdown = 60;
    };

    // --- welding moves and process commands for the motion queue -------------------
    // Plain values, checked by nothing until they are appended; appending turns
    // them into the request at once, so later changes leave the queue alone.
    // The set names are looked up by the controller when it runs the command.
    // Setters clear `ec` and never report an error.

    /// Switch to other weld parameters on the way of the next path.
    struct ArcSetOpt {
        std::string arc_data;   ///< weld set to switch to; empty: no switch
        bool ref_start = true;  ///< `distance` counts from the path's start (false: from its end)
        double distance = 0.0;  ///< mm; past the path's end the switch happens there
    };

    // The welding moves below extend the moves of motion_command.h: a field
    // they inherit keeps its base command's rule (a `rotSpeed` below 0 is
    // "not given", a `speed` or `zone` of -1 the default, as moveAppend checks
    // them), but for the pendulum move's `zone` and `offset`, which are never
    // sent.

    /// Welding straight-line move.
    class TANDU_API WMoveLCommand : public MoveLCommand {
    public:
        WMoveLCommand(CartesianPosition target, int speed = -1, int zone = -1, std::string weaveData = {},
                      std::string trackData = {});
        void setWeaveData(const std::string& name, std::error_code& ec);
        std::string getWeaveData() const;
        void setTrackData(const std::string& name, std::error_code& ec);
        std::string getTrackData() const;

        ArcSetOpt arc_set_opt;

    private:
        std::string weaveData;  ///< weave set applied while moving; empty: none
        std::string trackData;  ///< arc-tracking set; empty: none
    };

    /// Welding circular move through `aux` to `target`.
    class TANDU_API WMoveCCommand : public MoveCCommand {
    public:
        WMoveCCommand(CartesianPosition target, CartesianPosition aux, int speed = -1, int zone = -1,
                      std::string weaveData = {}, std::string trackData = {});
        void setWeaveData(const std::string& name, std::error_code& ec);
        std::string getWeaveData() const;
        void setTrackData(const std::string& name, std::error_code& ec);
        std::string getTrackData() const;

        ArcSetOpt arc_set_opt;

    private:
        std::string weaveData;
        std::string trackData;
    };

    /// Welding full circle.
    class TANDU_API WMoveCFCommand : public MoveCFCommand {
    public:
        WMoveCFCommand(const CartesianPosition& target, const CartesianPosition& aux, double angle, int speed = -1,
                       int zone = -1, std::string weaveData = {}, std::string trackData = {});
        void setWeaveData(const std::string& name, std::error_code& ec);
        std::string getWeaveData() const;
        void setTrackData(const std::string& name, std::error_code& ec);
        std::string getTrackData() const;

        ArcSetOpt arc_set_opt;

    private:
        std::string weaveData;
        std::string trackData;
    };

    /// Linear weld during which the torch swings between auxiliary points.
    /// Its zone is always -1 and the inherited `offset` is not sent:
    /// `targetOffset` offsets the target.
    class TANDU_API WMoveLPendulumCommand : public MoveLCommand {
    public:
        WMoveLPendulumCommand(CartesianPosition startAux, CartesianPosition target, CartesianPosition targetAux,
                              int speed = -1, double frequency = 0.1, double dwellTimeLeft = 0,
                              double dwellTimeRight = 0);
        /// Continues the previous pendulum move: no start point.
        WMoveLPendulumCommand(std::nullptr_t, CartesianPosition target, CartesianPosition targetAux, int speed = -1,
                              double frequency = 0.1, double dwellTimeLeft = 0, double dwellTimeRight = 0);

        bool enableStartAux = true;
        CartesianPosition startAux;
        CartesianPosition::Offset startAuxOffset;
        CartesianPosition targetAux;
        CartesianPosition::Offset targetAuxOffset;
        CartesianPosition::Offset targetOffset;
        double frequency = 0.1;       ///< Hz, 0.1..5
        double dwellTimeLeft = 0.0;   ///< ms, 0..10000
        double dwellTimeRight = 0.0;  ///< ms, 0..10000
        ArcSetOpt arc_set_opt;
    };

    class TANDU_API ArcOnCommand {
    public:
        ArcOnCommand(std::string arcOnData = "default", std::string arcData = "default");
        void setArcOnData(const std::string& name, std::error_code& ec);
        std::string getArcOnData() const;
        void setArcData(const std::string& name, std::error_code& ec);
        std::string getArcData() const;

    private:
        std::string arcOnData;
        std::string arcData;
    };

    class TANDU_API ArcOffCommand {
    public:
        ArcOffCommand(std::string arcOffData = "default");
        void setArcOffData(const std::string& name, std::error_code& ec);
        std::string getArcOffData() const;

    private:
        std::string arcOffData;
    };

    class TANDU_API FeedOnWireCommand {
    public:
        /// `time` s, `speed` m/min of wire; `isFeed`: whether the feed takes
        /// effect. Appended, `time` is held to what feedOnWire takes: at
        /// least 0.1 while feeding, never negative (the controller judges
        /// the speed).
        FeedOnWireCommand(double time, double speed = 1.0, bool isFeed = true);
        void setFeedOnWireData(const double& time, const double& speed, const bool& isFeed, std::error_code& ec);
        void getFeedOnWireData(double& time, double& speed, bool& isFeed) const;

    private:
        double time;
        double speed;
        bool isFeed;
    };

    /// As FeedOnWireCommand, with `isReverse` in place of `isFeed`.
    class TANDU_API FeedBackWireCommand {
    public:
        FeedBackWireCommand(double time, double speed = 1.0, bool isReverse = true);
        void setFeedBackWireData(const double& time, const double& speed, const bool& isReverse, std::error_code& ec);
        void getFeedBackWireData(double& time, double& speed, bool& isReverse) const;

    private:
        double time;
        double speed;
        bool isReverse;
    };

    class TANDU_API WeaveOnCommand {
    public:
        WeaveOnCommand(std::string weaveData);
        void setWeaveData(const std::string& name, std::error_code& ec);
        std::string getWeaveData() const;

    private:
        std::string weaveData;
    };

    struct WeaveOffCommand {};

    class TANDU_API LaserTrackOnCommand {
    public:
        LaserTrackOnCommand(std::string handEyeData, std::string laserTrackData);
        void setHandEyeData(const std::string& name, std::error_code& ec);
        std::string getHandEyeData() const;
        void setLaserTrackData(const std::string& name, std::error_code& ec);
        std::string getLaserTrackData() const;

    private:
        std::string handEyeData;
        std::string laserTrackData;
    };

    struct LaserTrackOffCommand {};

    struct SegOnCommand {
        SegOnCommand(std::string segData) : segData(std::move(segData)) {}
        std::string segData;  ///< segment weld set
    };

    struct SegOffCommand {};

    /// A laser seam search towards `endPoint`; handed to the seam search,
    /// not queued.
    struct LaserSearchCommand {
        LaserSearchCommand(std::string laserHandEyeData, std::string laserSearchData, const CartesianPosition& endPoint,
                           int speed = -1, int zone = -1)
            : laserHandEyeData(std::move(laserHandEyeData)),
              laserSearchData(std::move(laserSearchData)),
              endPoint(endPoint),
              speed(speed),
              zone(zone) {}
        std::string laserHandEyeData;
        std::string laserSearchData;
        CartesianPosition endPoint;
        int speed = -1;  ///< mm/s; -1 not given
        int zone = -1;   ///< mm; -1 not given
    };

    // --- the service ------------------------------------------------------------------------

    /// Shares the robot's command channel; sends nothing.
    explicit ArcWelding(std::shared_ptr<XService> service);
    virtual ~ArcWelding();
    ArcWelding(const ArcWelding& other);
    ArcWelding& operator=(const ArcWelding& other);
    /// The source is left without a channel: its operations report 256.
    ArcWelding(ArcWelding&& other) noexcept;
    ArcWelding& operator=(ArcWelding&& other) noexcept;

    // Named sets: a getter returns the set stored under `name` (fields the
    // controller leaves out read as empty, 0 or false); a setter stores the
    // record under its own name.
    ArcOnData getArcOnData(const std::string& name, std::error_code& ec) noexcept;
    void setArcOnData(const ArcOnData& data, std::error_code& ec) noexcept;
    void removeArcOnData(const std::string& name, std::error_code& ec) noexcept;
    void removeArcOnData(const std::vector<std::string>& names, std::error_code& ec) noexcept;

    ArcData getArcData(const std::string& name, std::error_code& ec) noexcept;
    void setArcData(const ArcData& data, std::error_code& ec) noexcept;
    void removeArcData(const std::string& name, std::error_code& ec) noexcept;
    void removeArcData(const std::vector<std::string>& names, std::error_code& ec) noexcept;
    /// Hands the set to the welder at once, without storing it (the welder's
    /// panel shows it); while no weld runs.
    void enableArcData(const ArcData& data, std::error_code& ec) noexcept;

    ArcOffData getArcOffData(const std::string& name, std::error_code& ec) noexcept;
    void setArcOffData(const ArcOffData& data, std::error_code& ec) noexcept;
    void removeArcOffData(const std::string& name, std::error_code& ec) noexcept;
    void removeArcOffData(const std::vector<std::string>& names, std::error_code& ec) noexcept;

    WeaveData getWeaveData(const std::string& name, std::error_code& ec) noexcept;
    void setWeaveData(const WeaveData& data, std::error_code& ec) noexcept;
    void removeWeaveData(const std::string& name, std::error_code& ec) noexcept;
    void removeWeaveData(const std::vector<std::string>& names, std::error_code& ec) noexcept;

    WeaveAdaptiveData getWeaveAdaptiveData(std::error_code& ec) noexcept;
    void setWeaveAdaptiveData(const WeaveAdaptiveData& data, std::error_code& ec) noexcept;

    SegData getSegData(const std::string& name, std::error_code& ec) noexcept;
    void setSegData(const SegData& data, std::error_code& ec) noexcept;
    void removeSegData(const std::string& name, std::error_code& ec) noexcept;
    void removeSegData(const std::vector<std::string>& names, std::error_code& ec) noexcept;

    LaserTrackData getLaserTrackData(const std::string& name, std::error_code& ec) noexcept;
    void setLaserTrackData(const LaserTrackData& data, std::error_code& ec) noexcept;
    void removeLaserTrackData(const std::string& name, std::error_code& ec) noexcept;
    void removeLaserTrackData(const std::vector<std::string>& names, std::error_code& ec) noexcept;

    LaserSearchData getLaserSearchData(const std::string& name, std::error_code& ec) noexcept;
    void setLaserSearchData(const LaserSearchData& data, std::error_code& ec) noexcept;
    void removeLaserSearchData(const std::string& name, std::error_code& ec) noexcept;
    void removeLaserSearchData(const std::vector<std::string>& names, std::error_code& ec) noexcept;

    LaserSensorCfg getLaserSensorCfg(const std::string& name, std::error_code& ec) noexcept;
    /// 259, nothing sent, for a sensor type the enum does not name.
    void setLaserSensorCfg(const LaserSensorCfg& cfg, std::error_code& ec) noexcept;
    void removeLaserSensorCfg(const std::string& name, std::error_code& ec) noexcept;
    void removeLaserSensorCfg(const std::vector<std::string>& names, std::error_code& ec) noexcept;

    HandeyeData getHandeyeData(const std::string& name, std::error_code& ec) noexcept;
    void setHandeyeData(const HandeyeData& data, std::error_code& ec) noexcept;
    void removeHandeyeData(const std::string& name, std::error_code& ec) noexcept;
    void removeHandeyeData(const std::vector<std::string>& names, std::error_code& ec) noexcept;

    ArcTrackParam getArcTrackParam(std::string name, std::error_code& ec) noexcept;
    void setArcTrackParam(const ArcTrackParam& param, std::error_code& ec) noexcept;
    void removeArcTrackParam(const std::string& name, std::error_code& ec) noexcept;
    void removeArcTrackParam(const std::vector<std::string>& names, std::error_code& ec) noexcept;

    // --- signal bindings and curves ---
    IOSetting getIOSetting(std::error_code& ec) noexcept;
    /// Accepted by the controller only while welding is not enabled.
    void setIOSetting(const IOSetting& ioSetting, std::error_code& ec) noexcept;
    CharacteristicCurveData getCurrentCharacteristicCurveData(const std::string& name, std::error_code& ec) noexcept;
    /// Stores the curve; the controller computes and keeps slope and intercept.
    void setCurrentCharacteristicCurveData(const CharacteristicCurveData& data, std::error_code& ec) noexcept;
    CharacteristicCurveData getVoltageCharacteristicCurveData(const std::string& name, std::error_code& ec) noexcept;
    void setVoltageCharacteristicCurveData(const CharacteristicCurveData& data, std::error_code& ec) noexcept;
    /// Slope and intercept of the curve's points, stored nowhere.
    CharacteristicCurveData calculateCurrentCurve(const CharacteristicCurveData& data, std::error_code& ec) noexcept;
    CharacteristicCurveData calculateVoltageCurve(const CharacteristicCurveData& data, std::error_code& ec) noexcept;

    // --- welder ---
    WelderStatus getWelderStatus(std::error_code& ec) noexcept;
    /// 259 for the "analog" protocol, which this form cannot set up.
    void setWelder(const std::string& protocol, const std::string& mfr, const std::string& model, int current_type,
                   std::error_code& ec) noexcept;
    void setWelder(const WelderSetting& welderSetting, std::error_code& ec) noexcept;
    WelderSetting getWelderSetting(std::error_code& ec) noexcept;
    /// Switches the controller's arc-welding function on (off).
    void connectToWelder(std::error_code& ec) noexcept;
    void disconnectFromWelder(std::error_code& ec) noexcept;
    /// Whether an EtherCAT welder is present; false on failure.
    bool isEniHaveWeld(std::error_code& ec) noexcept;
    void setIsEniHaveWeld(bool isEniHaveWeld, std::error_code& ec) noexcept;
    WeldMode getWeldMode(std::error_code& ec) noexcept;
    /// 259, nothing sent, for a mode the enum does not name.
    void setWeldMode(const WeldMode& weldMode, std::error_code& ec) noexcept;
    ArcWeldRunningParam getRunningParam(std::error_code& ec) noexcept;
    void setRunningParam(const ArcWeldRunningParam& data, std::error_code& ec) noexcept;

    // --- process ---
    // With `enable` true these run for `time` seconds (at least 0.1, else
    // 259); with false they stop, whatever `time` holds.
    void feedOnWire(double time, std::error_code& ec, bool enable) noexcept;
    void feedBackWire(double time, std::error_code& ec, bool enable) noexcept;
    void detectGas(double time, std::error_code& ec, bool enable) noexcept;
    /// Change (save) the set-points of the weld in progress.
    void setCurrentAndVoltage(double current, double voltage, std::error_code& ec) noexcept;
    void saveCurrentAndVoltage(double current, double voltage, std::error_code& ec) noexcept;
    /// Welds with set-points given directly; modes as in the weld sets.
    void startWelding(double current, double voltage, std::error_code& ec, std::string voltage_mode,
                      std::string current_mode, std::string work_mode) noexcept;
    void stopWelding(std::error_code& ec) noexcept;
    /// While paused: the next restart does not move back first.
    void cancelAutoGoBackOnce(std::error_code& ec) noexcept;

    // --- laser sensor devices ---
    void connLaserSensorDev(const std::string& device_name, std::error_code& ec) noexcept;
    void disconnLaserSensorDev(const std::string& device_name, std::error_code& ec) noexcept;
    /// Start (stop) receiving seam data from the sensor.
    void openLaserTrack(const std::string& device_name, std::error_code& ec) noexcept;
    void closeLaserTrack(const std::string& device_name, std::error_code& ec) noexcept;

    // --- hand-eye calibration run (sensor connected first) ---
    /// `type`: the number of calibration points (6); `name`: where the
    /// controller keeps the result.
    void startHandeyeCalibration(std::string name, int type, std::error_code& ec) noexcept;
    /// id 0 the tip point, 1..type the calibration points.
    CalibrationResult calibratePoint(int id, std::error_code& ec) noexcept;
    /// Ends the run: `data` receives the result (left as passed on failure);
    /// returns the self-check error [max, min, mean], zeros on failure.
    std::array<double, 3> calibrateEnd(HandeyeData& data, std::error_code& ec) noexcept;

    // --- anti-collision sensor ---
    void setAnticollision(const std::string& signal, bool enable, bool block, int countdown,
                          std::error_code& ec) noexcept;
    AnticollisionState getAnticollisionState(std::error_code& ec) noexcept;

    // --- laser seam search ---
    /// Hands the controller a search motion towards `cmd.endPoint` (only its
    /// position and orientation are sent). With `isMove` it also starts the
    /// robot's motion; otherwise the search runs when the motion is started
    /// by other means (BaseRobot::moveStart). With a positive `timeout` it
    /// then waits at most that long for the result: whether the seam was
    /// found and where, in the tool and work-object frames in use. With
    /// `timeout` 0 it returns once the search is accepted, and its result is
    /// never read. The first result the controller sends is the one read; a
    /// further one under the same search is dropped, as is a result that
    /// comes after the call has returned.
    ///
    /// Every failure returns (false, a pose of zeros): 259 for a negative
    /// `timeout`, a non-finite number in the command or a negative speed or
    /// zone other than -1 (nothing is sent), 256 when not connected, 263
    /// when no result came in time or the connection was lost while waiting,
    /// the controller's code when it refused the search, refused to start
    /// the motion (at once, also with a positive `timeout`) or the search
    /// failed, 257 (-260) for
    /// a result without (with unreadable) data. A search that ran without
    /// finding the seam returns found false with ec 0.
    std::tuple<bool, CartesianPosition> executeLaserSearch(LaserSearchCommand cmd, bool isMove,
                                                           std::chrono::nanoseconds timeout,
                                                           std::error_code& ec) noexcept;
    /// The controller's intersection of the line through points[0] and
    /// points[1] with the line through points[2] and points[3] (further
    /// points are sent as well): the position is computed, the orientation
    /// is that of points[0]. 259 for fewer than 4 points or a non-finite
    /// number (nothing is sent), 257 for an answer without a result; a pose
    /// of zeros on failure.
    CartesianPosition calcIntersection(const std::vector<CartesianPosition>& points, std::error_code& ec) noexcept;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qorvex
