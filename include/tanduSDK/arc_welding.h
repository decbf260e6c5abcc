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

/// A robot's arc-welding service (see the top of this file); BaseRobot::arcWelding hands it out.
class TANDU_API ArcWelding : public Base<ArcWelding> {
public:
    class TANDU_HIDDEN Impl;

    // --- arc-on, weld and arc-off sets ------------------------------------------------
    // Ranges in the comments are the controller's; the library sends what a
    // record holds.

    /// The first fields of the arc-on, weld and arc-off sets.
    struct ProcessData {
        std::string name = "default";  ///< the key the controller stores the set under
        std::string annotation;        ///< free comment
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
        bool enable = false;               ///< strike again after a failed strike
        int retry_time = 3;                ///< number of attempts, 1..20
        int wire_retract_delay_time = 50;  ///< ms
        int wire_retract_time = 200;       ///< ms
        double current_step = 0.0;         ///< A added per attempt, 0..50
        double voltage_step = 0.0;         ///< V or % added per attempt, 0..10
    };

    /// Scratch start.
    struct ScratchArconParam {
        bool enable = false;  ///< strike by scratching
        int distance = 20;    ///< mm
        int back_speed = 50;  ///< mm/s
        int step = 5;         ///< mm
    };

    /// How the arc is struck (times in ms).
    struct ArcOnData : ProcessData {
        int hold_time = 200;                ///< arc-on hold time, 0..10000
        int detect_time = 2000;             ///< arc-on detection time, 0..10000
        int confirm_time = 200;             ///< arc-on confirmation time, 0..10000
        int preflow_time = 200;             ///< gas pre-flow time, 1..10000
        int prearc_time = 0;                ///< early arc-on time, 0 or more
        double slow_wire_feed_speed = 1.0;  ///< m/min, 1..21
        int pre_wirefeed_time = 200;        ///< early wire feed time, 0..10000
        int ramp_time = 200;                ///< ramp into the weld values, 1..10000
        ReArcOnParam re_arcon;              ///< striking again after a failed strike
        ScratchArconParam scratch_arcon;    ///< scratch start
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
        double weld_speed = 10.0;       ///< mm/s
        int ramp_time = 200;            ///< ms
        ArcBreakParam arc_break_param;  ///< reaction to an arc break
    };

    /// The pulse that frees a stuck wire.
    struct AntiWireStickParam {
        bool enable = false;    ///< pulse on or off
        double current = 30.0;  ///< A
        double voltage = 10.0;  ///< % (unified) or V (separate)
        int time = 500;         ///< ms
    };

    /// How the weld is ended (times in ms).
    struct ArcOffData : ProcessData {
        int hold_time = 500;                       ///< arc-off hold time, 0..10000
        int delay_gasoff_time = 200;               ///< gas post-flow before the gas is shut off, 0..10000
        int detect_time = 5000;                    ///< arc-off detection time, 0..10000
        int retract_time = 100;                    ///< wire retract time at arc-off, 0..10000
        int wire_stick_detection_time = 500;       ///< wire-stick detection time, 0..10000
        AntiWireStickParam anti_wire_stick_param;  ///< pulse that frees a stuck wire
    };

    // --- weave, adaptive-weave and segment sets ------------------------------------------

    /// Weave amplitude to each side, mm, 0.1..50; the frequency times either amplitude stays below 50.
    struct Amplitude {
        double left = 0.1;   ///< mm
        double right = 0.1;  ///< mm
    };

    /// Elevation angles of a triangular weave, degrees, -90..90: both 0 with "v_pattern"; with "triangular" their
    /// sum is not 0, 180 or -180.
    struct ElevationAngle {
        double left = 0.0;   ///< degrees
        double right = 0.0;  ///< degrees
    };

    /// A named weave set: how the torch swings across the seam.
    struct WeaveData {
        std::string name = "default";              ///< the key the controller stores the set under
        std::string annotation;                    ///< free comment
        std::string weaving_reference = "cycle";   ///< "length" or "cycle"
        std::string pattern = "triangular";        ///< "triangular", "sine", "circular" or "figure_8"
        double weave_length_frequency = 0.1;       ///< mm by length, Hz by cycle
        Amplitude amplitude;                       ///< to each side
        std::string dwell_type = "robot_stay";     ///< or "weave_stop"
        std::array<int, 3> dwell_time{0, 0, 0};    ///< ms at the left edge, the middle, the right edge
        double radius = 0.1;                       ///< mm (circular and figure-8)
        bool phase_invert = false;                 ///< inverted wave form; the controller does not support it yet
        std::string elevation_type = "v_pattern";  ///< or "triangular"
        ElevationAngle elevation_angle;            ///< with `elevation_type`
        double inclination_angle = 0.0;            ///< degrees
        double acc = 0.5;                          ///< mm/s²
        double jerk = 5.0;                         ///< mm/s³
    };

    /// The controller's one adaptive-weave set.
    struct WeaveAdaptiveData {
        bool isAdaptive = false;             ///< weaving adapts to the groove
        double groove_width_standard = 4.0;  ///< mm
        double groove_width_ratio = 4.0;     ///< no unit
        double max_groove_width = 6.0;       ///< mm
        double max_electric = 300.0;         ///< A
        double max_speed = 8.0;              ///< mm/s
    };

    /// Segmented (stitch) welding.
    struct SegData {
        std::string name = "default";         ///< the key the controller stores the set under
        std::string annotation;               ///< free comment
        std::string seg_type = "normal";      ///< "normal", the only kind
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
        int bias = 0;         ///< element of the register (type 5)
        bool enable = false;  ///< whether the binding is in use
    };

    /// The bindings of the thirteen welder signals.
    struct IOSetting {
        IOData arc_on;                ///< arc-on command
        IOData wire_feed;             ///< wire feed
        IOData wire_feed_back;        ///< wire retract
        IOData gas_test;              ///< gas check
        IOData positioning_enable;    ///< seam-finding enable
        IOData arc_on_success;        ///< arc-strike success feedback
        IOData positioning_feedback;  ///< seam-finding feedback
        IOData current_set;           ///< current set-point
        IOData voltage_set;           ///< voltage (or arc-length correction) set-point
        IOData current_get;           ///< current read-back
        IOData voltage_get;           ///< voltage read-back
        IOData robot_ready;           ///< robot ready
        IOData error;                 ///< the welder's alarm signal
    };

    /// A current or voltage characteristic curve. Only the name and the
    /// points are sent; the controller computes slope and intercept.
    struct CharacteristicCurveData {
        std::string name = "default";               ///< the curve file's name, the key the controller stores it under
        double intercept = 0.0;                     ///< computed by the controller
        std::vector<std::array<double, 2>> points;  ///< the curve's points in order
        double slope = 0.0;                         ///< computed by the controller
    };

    // --- welder and process ---------------------------------------------------------------

    /// The welder's configuration, as setWelder sends it and getWelderSetting reads it.
    struct WelderSetting {
        std::string protocol = "ethercat";  ///< communication protocol
        std::string mfr;                    ///< manufacturer, as the controller names it
        std::string model;                  ///< welder model
        int current_type = 0;               ///< rated current class, A
        std::string current_file;           ///< current file name
        std::string voltage_file;           ///< voltage file name
        double wire_diameter = 0.0;         ///< wire diameter
        std::string shielding_gas;          ///< shielding gas
        int program_number = 0;             ///< the welder's program number
    };

    /// The welder's live status, as getWelderStatus reads it and the
    /// arcWeldState event reports it.
    struct WelderStatus {
        double current = 0.0;            ///< A
        double voltage = 0.0;            ///< V
        std::string state = "disabled";  ///< state text, as the controller reports it
        int speed = 0;                   ///< mm/s
        std::error_code running_error;   ///< in the library's category
        std::string welding_name;        ///< name of the file being welded
        int arc_welding = -1;            ///< 0 striking, 1 welding, 2 ending; -1 none reported
        double welding_distance = 0.0;   ///< m since the last arc-on
        int welding_path_num = 0;        ///< welding moves begun since the last arc-on
    };

    /// Process parameters that apply to all welding.
    struct ArcWeldRunningParam {
        double test_run_speed = 200.0;  ///< mm/s of a dry run
        double wire_feed_speed = 1.0;   ///< m/min of manual feed and retract
        int gas_detect_time = 15;       ///< s
    };

    /// Dry run (motion at `test_run_speed`), simulation, or real welding.
    enum class WeldMode : int { TestRun = 0, Simu = 1, Real = 2 };

    // --- laser sensors, laser track and search sets ------------------------------------------

    /// A named laser seam-tracking set.
    struct LaserTrackData {
        std::string name = "default";      ///< the key the controller stores the set under
        int job_number = 0;                ///< the tracker's job number, 0..63
        bool y_comp = false;               ///< compensate along Y
        bool z_comp = false;               ///< compensate along Z
        double max_invalid_length = 10.0;  ///< mm of invalid seam before tracking stops
    };

    /// A named laser seam-search set.
    struct LaserSearchData {
        std::string name = "default";             ///< the key the controller stores the set under
        int job_number = 0;                       ///< the search's job number, 0..63
        std::string search_type = "point";        ///< "point" search
        std::string search_mode = "continuous";   ///< or "static", "step"
        double step_length = 2.0;                 ///< mm
        std::string joint_type = "corner_joint";  ///< or "lap_joint", "butt_joint"
    };

    /// Makes of laser sensor the controller supports.
    enum class LaserSensorType : int { CRNT = 0, SMART_IMAGE = 1, INTELLIGENT = 2 };

    /// One laser sensor device, stored under its name.
    struct LaserSensorCfg {
        std::string name = "sensor0";      ///< the device name, also its key
        std::string ip = "192.168.1.100";  ///< the sensor's address
        int port = 502;                    ///< the sensor's port
        /// A type the enum does not name makes setLaserSensorCfg give 259.
        LaserSensorType type = LaserSensorType::CRNT;
        int overtime = 1000;           ///< connection time-out, ms
        int communication_cycle = 70;  ///< ms
    };

    // --- hand-eye calibration ---------------------------------------------------------------

    /// A hand-eye calibration result (laser sensor to tool), stored under its name.
    struct HandeyeData {
        std::string name;                     ///< the key the controller stores it under
        bool mode = false;                    ///< true: xyz_abc holds the result; false: rotMatrix and transVector
        std::array<double, 6> xyz_abc{};      ///< mm and rad
        std::array<double, 9> rotMatrix{};    ///< row-major
        std::array<double, 3> transVector{};  ///< translation
    };

    /// One calibration point as the controller measured it.
    struct CalibrationResult {
        int id = 0;                                                 ///< 0 the tip point, 1..6 the calibration points
        std::vector<double> p_robot = std::vector<double>(6, 0.0);  ///< the point in robot coordinates
        std::vector<double> p_laser = std::vector<double>(3, 0.0);  ///< the point in the laser's coordinates
    };

    // --- arc tracking and anti-collision ------------------------------------------------------

    /// Arc-tracking gains of the left-right direction.
    struct LrTrackParam {
        double pid = 5.0;                ///< proportional gain, 0..10
        double curr_bias_offset = 5.0;   ///< current deviation coefficient, 0..10
        double min_compensation = 0.01;  ///< mm
        double max_compensation = 0.7;   ///< mm
    };

    /// The left-right gains for the up-down direction, and the base current.
    struct UdTrackParam : LrTrackParam {
        double base_current = 0.0;         ///< A
        int sampling_start_period = 5;     ///< period the sampling of an adaptive base current starts at, 3..50
        int sampling_duration_period = 1;  ///< periods sampled for an adaptive base current, 1..50
    };

    /// A named arc-tracking set: corrections of the path from the welding current while weaving.
    struct ArcTrackParam {
        std::string name;        ///< the key the controller stores it under
        std::string annotation;  ///< free comment
        int delay_time = 0;      ///< ms
        int cycle = 6;           ///< start cycle of tracking
        bool lr_enable = false;  ///< left-right tracking on
        bool ud_enable = false;  ///< up-down tracking on
        LrTrackParam lr_param;   ///< left-right gains
        UdTrackParam ud_param;   ///< up-down gains and base current
    };

    /// The anti-collision sensor's binding and state, as getAnticollisionState reads it.
    struct AnticollisionState {
        std::string signal;   ///< the DI the sensor is wired to
        bool enable = false;  ///< sensor switched on
        bool block = false;   ///< masked
        int countdown = 60;   ///< countdown after which the sensor is switched on again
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
        /// A move to `target`; `weaveData` and `trackData` name the weave and arc-tracking sets to apply (empty:
        /// none).
        WMoveLCommand(CartesianPosition target, int speed = -1, int zone = -1, std::string weaveData = {},
                      std::string trackData = {});
        /// Names the weave set (empty: none); always succeeds, clearing `ec`.
        void setWeaveData(const std::string& name, std::error_code& ec);
        /// The weave set's name; empty when none.
        std::string getWeaveData() const;
        /// Names the arc-tracking set (empty: none); always succeeds, clearing `ec`.
        void setTrackData(const std::string& name, std::error_code& ec);
        /// The arc-tracking set's name; empty when none.
        std::string getTrackData() const;

        ArcSetOpt arc_set_opt;  ///< switch of weld set on the way; none by default

    private:
        std::string weaveData;  ///< weave set applied while moving; empty: none
        std::string trackData;  ///< arc-tracking set; empty: none
    };

    /// Welding circular move through `aux` to `target`.
    class TANDU_API WMoveCCommand : public MoveCCommand {
    public:
        /// An arc through `aux` to `target`; sets named as WMoveLCommand's.
        WMoveCCommand(CartesianPosition target, CartesianPosition aux, int speed = -1, int zone = -1,
                      std::string weaveData = {}, std::string trackData = {});
        /// Names the weave set (empty: none); always succeeds, clearing `ec`.
        void setWeaveData(const std::string& name, std::error_code& ec);
        /// The weave set's name; empty when none.
        std::string getWeaveData() const;
        /// Names the arc-tracking set (empty: none); always succeeds, clearing `ec`.
        void setTrackData(const std::string& name, std::error_code& ec);
        /// The arc-tracking set's name; empty when none.
        std::string getTrackData() const;

        ArcSetOpt arc_set_opt;  ///< switch of weld set on the way; none by default

    private:
        std::string weaveData;
        std::string trackData;
    };

    /// Welding full circle.
    class TANDU_API WMoveCFCommand : public MoveCFCommand {
    public:
        /// A circle through `aux` and `target` executed through `angle` (rad); sets named as WMoveLCommand's.
        WMoveCFCommand(const CartesianPosition& target, const CartesianPosition& aux, double angle, int speed = -1,
                       int zone = -1, std::string weaveData = {}, std::string trackData = {});
        /// Names the weave set (empty: none); always succeeds, clearing `ec`.
        void setWeaveData(const std::string& name, std::error_code& ec);
        /// The weave set's name; empty when none.
        std::string getWeaveData() const;
        /// Names the arc-tracking set (empty: none); always succeeds, clearing `ec`.
        void setTrackData(const std::string& name, std::error_code& ec);
        /// The arc-tracking set's name; empty when none.
        std::string getTrackData() const;

        ArcSetOpt arc_set_opt;  ///< switch of weld set on the way; none by default

    private:
        std::string weaveData;
        std::string trackData;
    };

    /// Linear weld during which the torch swings between auxiliary points.
    /// Its zone is always -1 and the inherited `offset` is not sent:
    /// `targetOffset` offsets the target.
    class TANDU_API WMoveLPendulumCommand : public MoveLCommand {
    public:
        /// A pendulum weld from the current point to `target`, swinging between `startAux` and `targetAux`;
        /// `frequency` Hz, dwell times ms.
        WMoveLPendulumCommand(CartesianPosition startAux, CartesianPosition target, CartesianPosition targetAux,
                              int speed = -1, double frequency = 0.1, double dwellTimeLeft = 0,
                              double dwellTimeRight = 0);
        /// Continues the previous pendulum move: no start point.
        WMoveLPendulumCommand(std::nullptr_t, CartesianPosition target, CartesianPosition targetAux, int speed = -1,
                              double frequency = 0.1, double dwellTimeLeft = 0, double dwellTimeRight = 0);

        bool enableStartAux = true;                 ///< false for the continuing form: no start point
        CartesianPosition startAux;                 ///< auxiliary point at the start
        CartesianPosition::Offset startAuxOffset;   ///< offset of `startAux`
        CartesianPosition targetAux;                ///< auxiliary point at the target
        CartesianPosition::Offset targetAuxOffset;  ///< offset of `targetAux`
        CartesianPosition::Offset targetOffset;     ///< offset of the target
        double frequency = 0.1;                     ///< Hz, 0.1..5
        double dwellTimeLeft = 0.0;                 ///< ms, 0..10000
        double dwellTimeRight = 0.0;                ///< ms, 0..10000
        ArcSetOpt arc_set_opt;                      ///< switch of weld set on the way; none by default
    };

    /// Strikes the arc with an arc-on set and goes on with a weld set (names the controller looks up when it runs
    /// the command).
    class TANDU_API ArcOnCommand {
    public:
        /// The sets named `arcOnData` and `arcData`.
        ArcOnCommand(std::string arcOnData = "default", std::string arcData = "default");
        /// Names the arc-on set; always succeeds, clearing `ec`.
        void setArcOnData(const std::string& name, std::error_code& ec);
        /// The arc-on set's name.
        std::string getArcOnData() const;
        /// Names the weld set; always succeeds, clearing `ec`.
        void setArcData(const std::string& name, std::error_code& ec);
        /// The weld set's name.
        std::string getArcData() const;

    private:
        std::string arcOnData;
        std::string arcData;
    };

    /// Ends the weld with an arc-off set.
    class TANDU_API ArcOffCommand {
    public:
        /// The arc-off set named `arcOffData`.
        ArcOffCommand(std::string arcOffData = "default");
        /// Names the arc-off set; always succeeds, clearing `ec`.
        void setArcOffData(const std::string& name, std::error_code& ec);
        /// The arc-off set's name.
        std::string getArcOffData() const;

    private:
        std::string arcOffData;
    };

    /// Feeds wire as a step of the motion queue.
    class TANDU_API FeedOnWireCommand {
    public:
        /// `time` s, `speed` m/min of wire; `isFeed`: whether the feed takes
        /// effect. Appended, `time` is held to what feedOnWire takes: at
        /// least 0.1 while feeding, never negative (the controller judges
        /// the speed).
        FeedOnWireCommand(double time, double speed = 1.0, bool isFeed = true);
        /// Replaces the three values (checked when appended, not here); always succeeds, clearing `ec`.
        void setFeedOnWireData(const double& time, const double& speed, const bool& isFeed, std::error_code& ec);
        /// The three values as held.
        void getFeedOnWireData(double& time, double& speed, bool& isFeed) const;

    private:
        double time;
        double speed;
        bool isFeed;
    };

    /// As FeedOnWireCommand, with `isReverse` in place of `isFeed`.
    class TANDU_API FeedBackWireCommand {
    public:
        /// `time` s, `speed` m/min of wire; `isReverse`: whether the retract takes effect. Appended, `time` is held
        /// to what feedBackWire takes.
        FeedBackWireCommand(double time, double speed = 1.0, bool isReverse = true);
        /// Replaces the three values (checked when appended, not here); always succeeds, clearing `ec`.
        void setFeedBackWireData(const double& time, const double& speed, const bool& isReverse, std::error_code& ec);
        /// The three values as held.
        void getFeedBackWireData(double& time, double& speed, bool& isReverse) const;

    private:
        double time;
        double speed;
        bool isReverse;
    };

    /// Starts weaving with a weave set as a step of the motion queue.
    class TANDU_API WeaveOnCommand {
    public:
        /// The weave set named `weaveData`.
        WeaveOnCommand(std::string weaveData);
        /// Names the weave set (empty: none); always succeeds, clearing `ec`.
        void setWeaveData(const std::string& name, std::error_code& ec);
        /// The weave set's name; empty when none.
        std::string getWeaveData() const;

    private:
        std::string weaveData;
    };

    /// Stops weaving as a step of the motion queue.
    struct WeaveOffCommand {};

    /// Starts laser seam tracking as a step of the motion queue.
    class TANDU_API LaserTrackOnCommand {
    public:
        /// The hand-eye result named `handEyeData` and the tracking set named `laserTrackData`.
        LaserTrackOnCommand(std::string handEyeData, std::string laserTrackData);
        /// Names the hand-eye result; always succeeds, clearing `ec`.
        void setHandEyeData(const std::string& name, std::error_code& ec);
        /// The hand-eye result's name.
        std::string getHandEyeData() const;
        /// Names the tracking set; always succeeds, clearing `ec`.
        void setLaserTrackData(const std::string& name, std::error_code& ec);
        /// The tracking set's name.
        std::string getLaserTrackData() const;

    private:
        std::string handEyeData;
        std::string laserTrackData;
    };

    /// Stops laser seam tracking as a step of the motion queue.
    struct LaserTrackOffCommand {};

    /// Starts segmented (stitch) welding with a segment set as a step of the motion queue.
    struct SegOnCommand {
        /// The segment set named `segData`.
        SegOnCommand(std::string segData) : segData(std::move(segData)) {}
        std::string segData;  ///< segment weld set
    };

    /// Ends segmented welding as a step of the motion queue.
    struct SegOffCommand {};

    /// A laser seam search towards `endPoint`; handed to the seam search,
    /// not queued.
    struct LaserSearchCommand {
        /// A search with the hand-eye result and search set so named, towards `endPoint`.
        LaserSearchCommand(std::string laserHandEyeData, std::string laserSearchData, const CartesianPosition& endPoint,
                           int speed = -1, int zone = -1)
            : laserHandEyeData(std::move(laserHandEyeData)),
              laserSearchData(std::move(laserSearchData)),
              endPoint(endPoint),
              speed(speed),
              zone(zone) {}
        std::string laserHandEyeData;  ///< hand-eye result
        std::string laserSearchData;   ///< search set
        CartesianPosition endPoint;    ///< where the search motion ends
        int speed = -1;                ///< mm/s; -1 not given
        int zone = -1;                 ///< mm; -1 not given
    };

    // --- the service ------------------------------------------------------------------------

    /// Shares the robot's command channel; sends nothing.
    explicit ArcWelding(std::shared_ptr<XService> service);
    /// Releases its share of the command channel; sends nothing.
    virtual ~ArcWelding();
    /// Another object over the same channel.
    ArcWelding(const ArcWelding& other);
    /// Takes a share of `other`'s channel.
    ArcWelding& operator=(const ArcWelding& other);
    /// The source is left without a channel: its operations report 256.
    ArcWelding(ArcWelding&& other) noexcept;
    /// Takes `other`'s channel; `other` reports 256 afterwards.
    ArcWelding& operator=(ArcWelding&& other) noexcept;

    // Named sets: a getter returns the set stored under `name` (fields the
    // controller leaves out read as empty, 0 or false); a setter stores the
    // record under its own name.
    /// The arc-on set stored under `name`; the defaults on failure.
    ArcOnData getArcOnData(const std::string& name, std::error_code& ec) noexcept;
    /// Stores the arc-on set under `data.name`; the controller's code in `ec`.
    void setArcOnData(const ArcOnData& data, std::error_code& ec) noexcept;
    /// Removes the arc-on set `name`.
    void removeArcOnData(const std::string& name, std::error_code& ec) noexcept;
    /// Removes the arc-on sets `names`.
    void removeArcOnData(const std::vector<std::string>& names, std::error_code& ec) noexcept;

    /// The weld set stored under `name`; the defaults on failure.
    ArcData getArcData(const std::string& name, std::error_code& ec) noexcept;
    /// Stores the weld set under `data.name`; the controller's code in `ec`.
    void setArcData(const ArcData& data, std::error_code& ec) noexcept;
    /// Removes the weld set `name`.
    void removeArcData(const std::string& name, std::error_code& ec) noexcept;
    /// Removes the weld sets `names`.
    void removeArcData(const std::vector<std::string>& names, std::error_code& ec) noexcept;
    /// Hands the set to the welder at once, without storing it (the welder's
    /// panel shows it); while no weld runs.
    void enableArcData(const ArcData& data, std::error_code& ec) noexcept;

    /// The arc-off set stored under `name`; the defaults on failure.
    ArcOffData getArcOffData(const std::string& name, std::error_code& ec) noexcept;
    /// Stores the arc-off set under `data.name`; the controller's code in `ec`.
    void setArcOffData(const ArcOffData& data, std::error_code& ec) noexcept;
    /// Removes the arc-off set `name`.
    void removeArcOffData(const std::string& name, std::error_code& ec) noexcept;
    /// Removes the arc-off sets `names`.
    void removeArcOffData(const std::vector<std::string>& names, std::error_code& ec) noexcept;

    /// The weave set stored under `name`; the defaults on failure.
    WeaveData getWeaveData(const std::string& name, std::error_code& ec) noexcept;
    /// Stores the weave set under `data.name`; the controller's code in `ec`.
    void setWeaveData(const WeaveData& data, std::error_code& ec) noexcept;
    /// Removes the weave set `name`.
    void removeWeaveData(const std::string& name, std::error_code& ec) noexcept;
    /// Removes the weave sets `names`.
    void removeWeaveData(const std::vector<std::string>& names, std::error_code& ec) noexcept;

    /// The controller's adaptive-weave set; the defaults on failure.
    WeaveAdaptiveData getWeaveAdaptiveData(std::error_code& ec) noexcept;
    /// Replaces the adaptive-weave set; the controller's code in `ec`.
    void setWeaveAdaptiveData(const WeaveAdaptiveData& data, std::error_code& ec) noexcept;

    /// The segment set stored under `name`; the defaults on failure.
    SegData getSegData(const std::string& name, std::error_code& ec) noexcept;
    /// Stores the segment set under `data.name`; the controller's code in `ec`.
    void setSegData(const SegData& data, std::error_code& ec) noexcept;
    /// Removes the segment set `name`.
    void removeSegData(const std::string& name, std::error_code& ec) noexcept;
    /// Removes the segment sets `names`.
    void removeSegData(const std::vector<std::string>& names, std::error_code& ec) noexcept;

    /// The laser-tracking set stored under `name`; the defaults on failure.
    LaserTrackData getLaserTrackData(const std::string& name, std::error_code& ec) noexcept;
    /// Stores the laser-tracking set under `data.name`; the controller's code in `ec`.
    void setLaserTrackData(const LaserTrackData& data, std::error_code& ec) noexcept;
    /// Removes the laser-tracking set `name`.
    void removeLaserTrackData(const std::string& name, std::error_code& ec) noexcept;
    /// Removes the laser-tracking sets `names`.
    void removeLaserTrackData(const std::vector<std::string>& names, std::error_code& ec) noexcept;

    /// The laser-search set stored under `name`; the defaults on failure.
    LaserSearchData getLaserSearchData(const std::string& name, std::error_code& ec) noexcept;
    /// Stores the laser-search set under `data.name`; the controller's code in `ec`.
    void setLaserSearchData(const LaserSearchData& data, std::error_code& ec) noexcept;
    /// Removes the laser-search set `name`.
    void removeLaserSearchData(const std::string& name, std::error_code& ec) noexcept;
    /// Removes the laser-search sets `names`.
    void removeLaserSearchData(const std::vector<std::string>& names, std::error_code& ec) noexcept;

    /// The configuration of sensor device `name`, picked from the controller's whole table; the defaults on
    /// failure.
    LaserSensorCfg getLaserSensorCfg(const std::string& name, std::error_code& ec) noexcept;
    /// 259, nothing sent, for a sensor type the enum does not name.
    void setLaserSensorCfg(const LaserSensorCfg& cfg, std::error_code& ec) noexcept;
    /// Removes the configuration of sensor device `name`.
    void removeLaserSensorCfg(const std::string& name, std::error_code& ec) noexcept;
    /// Removes the configurations of sensor devices `names`.
    void removeLaserSensorCfg(const std::vector<std::string>& names, std::error_code& ec) noexcept;

    /// The hand-eye result stored under `name`; the defaults on failure.
    HandeyeData getHandeyeData(const std::string& name, std::error_code& ec) noexcept;
    /// Stores the hand-eye result under `data.name`; the controller's code in `ec`.
    void setHandeyeData(const HandeyeData& data, std::error_code& ec) noexcept;
    /// Removes the hand-eye result `name`.
    void removeHandeyeData(const std::string& name, std::error_code& ec) noexcept;
    /// Removes the hand-eye results `names`.
    void removeHandeyeData(const std::vector<std::string>& names, std::error_code& ec) noexcept;

    /// The arc-tracking set `name`, picked from the controller's whole table; the defaults on failure, an all-empty
    /// set (ec 0) for a name the controller does not report.
    ArcTrackParam getArcTrackParam(std::string name, std::error_code& ec) noexcept;
    /// Stores the arc-tracking set under `param.name`; the controller's code in `ec`.
    void setArcTrackParam(const ArcTrackParam& param, std::error_code& ec) noexcept;
    /// Removes the arc-tracking set `name`; a failure shows in `ec` only, with no log line.
    void removeArcTrackParam(const std::string& name, std::error_code& ec) noexcept;
    /// Removes the arc-tracking sets `names`, as the single form.
    void removeArcTrackParam(const std::vector<std::string>& names, std::error_code& ec) noexcept;

    // --- signal bindings and curves ---
    /// The welder's signal bindings; unbound signals on failure.
    IOSetting getIOSetting(std::error_code& ec) noexcept;
    /// Accepted by the controller only while welding is not enabled.
    void setIOSetting(const IOSetting& ioSetting, std::error_code& ec) noexcept;
    /// The current curve stored under `name`; the defaults on failure.
    CharacteristicCurveData getCurrentCharacteristicCurveData(const std::string& name, std::error_code& ec) noexcept;
    /// Stores the curve; the controller computes and keeps slope and intercept.
    void setCurrentCharacteristicCurveData(const CharacteristicCurveData& data, std::error_code& ec) noexcept;
    /// The voltage curve stored under `name`; the defaults on failure.
    CharacteristicCurveData getVoltageCharacteristicCurveData(const std::string& name, std::error_code& ec) noexcept;
    /// As setCurrentCharacteristicCurveData, for the voltage curve.
    void setVoltageCharacteristicCurveData(const CharacteristicCurveData& data, std::error_code& ec) noexcept;
    /// Slope and intercept of the curve's points, stored nowhere.
    CharacteristicCurveData calculateCurrentCurve(const CharacteristicCurveData& data, std::error_code& ec) noexcept;
    /// As calculateCurrentCurve, for a voltage curve.
    CharacteristicCurveData calculateVoltageCurve(const CharacteristicCurveData& data, std::error_code& ec) noexcept;

    // --- welder ---
    /// The welder's live status; the defaults on failure.
    WelderStatus getWelderStatus(std::error_code& ec) noexcept;
    /// 259 for the "analog" protocol, which this form cannot set up.
    void setWelder(const std::string& protocol, const std::string& mfr, const std::string& model, int current_type,
                   std::error_code& ec) noexcept;
    /// Sets the welder up with every field of `welderSetting`.
    void setWelder(const WelderSetting& welderSetting, std::error_code& ec) noexcept;
    /// The welder's configuration; fields the controller leaves out keep their defaults.
    WelderSetting getWelderSetting(std::error_code& ec) noexcept;
    /// Switches the controller's arc-welding function on (off).
    void connectToWelder(std::error_code& ec) noexcept;
    /// Switches the controller's arc-welding function off.
    void disconnectFromWelder(std::error_code& ec) noexcept;
    /// Whether an EtherCAT welder is present; false on failure.
    bool isEniHaveWeld(std::error_code& ec) noexcept;
    /// Tells the controller whether an EtherCAT welder is present.
    void setIsEniHaveWeld(bool isEniHaveWeld, std::error_code& ec) noexcept;
    /// The weld mode in effect.
    WeldMode getWeldMode(std::error_code& ec) noexcept;
    /// 259, nothing sent, for a mode the enum does not name.
    void setWeldMode(const WeldMode& weldMode, std::error_code& ec) noexcept;
    /// The process parameters for all welding; the defaults on failure.
    ArcWeldRunningParam getRunningParam(std::error_code& ec) noexcept;
    /// Replaces the process parameters for all welding.
    void setRunningParam(const ArcWeldRunningParam& data, std::error_code& ec) noexcept;

    // --- process ---
    // With `enable` true these run for `time` seconds (at least 0.1, else
    // 259); with false they stop, whatever `time` holds.
    /// Feeds wire for `time` seconds (at least 0.1 when `enable`, else 259), or stops feeding.
    void feedOnWire(double time, std::error_code& ec, bool enable) noexcept;
    /// Retracts wire for `time` seconds (at least 0.1 when `enable`, else 259), or stops retracting.
    void feedBackWire(double time, std::error_code& ec, bool enable) noexcept;
    /// Lets gas flow for `time` seconds (at least 0.1 when `enable`, else 259), or stops it.
    void detectGas(double time, std::error_code& ec, bool enable) noexcept;
    /// Change (save) the set-points of the weld in progress.
    void setCurrentAndVoltage(double current, double voltage, std::error_code& ec) noexcept;
    /// Saves `current` and `voltage` as the set-points of the weld in progress.
    void saveCurrentAndVoltage(double current, double voltage, std::error_code& ec) noexcept;
    /// Welds with set-points given directly; modes as in the weld sets.
    void startWelding(double current, double voltage, std::error_code& ec, std::string voltage_mode,
                      std::string current_mode, std::string work_mode) noexcept;
    /// Ends a weld started with startWelding.
    void stopWelding(std::error_code& ec) noexcept;
    /// While paused: the next restart does not move back first.
    void cancelAutoGoBackOnce(std::error_code& ec) noexcept;

    // --- laser sensor devices ---
    /// Connects the controller to the laser sensor configured as `device_name` (setLaserSensorCfg); the
    /// controller's code in `ec`.
    void connLaserSensorDev(const std::string& device_name, std::error_code& ec) noexcept;
    /// Disconnects the laser sensor `device_name`.
    void disconnLaserSensorDev(const std::string& device_name, std::error_code& ec) noexcept;
    /// Start (stop) receiving seam data from the sensor.
    void openLaserTrack(const std::string& device_name, std::error_code& ec) noexcept;
    /// Stops receiving seam data from the sensor `device_name`.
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
    /// Binds the anti-collision sensor to the DI `signal` and sets it: `enable` switches it on, `block` masks it,
    /// `countdown` is the countdown after which it is switched on again. -260 when a parameter is missing, -14510
    /// when the DI does not exist or is bound as a system input.
    void setAnticollision(const std::string& signal, bool enable, bool block, int countdown,
                          std::error_code& ec) noexcept;
    /// The anti-collision sensor's binding and state; the defaults (no signal, off, unmasked, 60) on failure, and
    /// with ec 0 for a reply that holds no state.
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
