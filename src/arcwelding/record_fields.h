/*
 * Walks a record's members at compile time. visitFields picks the table for the record's type, and
 * its visit function hands each member by reference to the visitor, whose overloads decide whether
 * it is written, read, checked or logged. For a nested or flat member the visitors in
 * record_codec.h call visitFields again with the sub-record, so its type needs a table too. Field
 * runs shared by several records sit in plain helper templates that the tables call. The tables
 * hold no state; whatever a walk gathers lives in the visitor.
 */
#pragma once

// The one description of every arc-welding record: its fields in order, each
// with its member name on the wire and, where the log form names it
// otherwise, its log label. The JSON form, the decoding of replies, the log
// form and the check of what may be sent (finite numbers, enum values the
// enum names) are all walks over these tables (record_codec.h), so a
// record's wire name, its log text and its checks cannot drift apart.
//
// A visitor offers:
//   field(key, member)            written, read and logged under `key`
//   field(key, label, member)     logged under `label`
//   result(key, member)           read and logged, never written (the
//                                 controller computes it)
//   optional(key, label, member)  read only when the reply has it
//   nested(key, record)           a nested object, logged in braces
//   flat(key, record)             a nested object, logged without braces
// `R` is the record or its const form.

#include <type_traits>

#include "tanduSDK/arc_welding.h"

namespace qorvex::internal::arcweld {

using AW = ArcWelding;

// Declared but not defined, so walking a record that has no table fails to compile instead of
// silently visiting nothing.
template <class Record>
struct Fields;

// The fallback answer, chosen when Fields<Record> cannot be constructed because it has no
// definition.
template <class Record, class = void>
struct HasFields : std::false_type {};
// Chosen when a table exists; this is what switches on the fmt formatter for the record. A table
// must be declared before HasFields is first asked about its record, because the answer is fixed
// at that point.
template <class Record>
struct HasFields<Record, std::void_t<decltype(Fields<Record>{})>> : std::true_type {};

// The visitor is taken as a non-const reference, since visitors change as they go, so callers pass
// a named object and not a temporary.
template <class R, class V>
void visitFields(R& record, V& visitor) {
    // R is deduced as const when a record is written, checked or logged, and as non-const when it
    // is read. Dropping the const lets both directions share one table.
    Fields<std::remove_const_t<R>>::visit(record, visitor);
}

// The seven fields that ArcOnData, ArcData and ArcOffData have in common. They go straight into
// the record's own object, not into a nested one, so a table that calls this must not use these
// keys again at the same level.
template <class R, class V>
void visitProcess(R& r, V& v) {
    v.field("name", r.name);
    v.field("annotation", r.annotation);
    v.field("mode", r.mode);
    v.field("current_mode", r.current_mode);
    v.field("voltage_mode", r.voltage_mode);
    v.field("current", r.current);
    v.field("voltage", r.voltage);
}

template <>
struct Fields<AW::ReArcOnParam> {
    template <class R, class V>
    static void visit(R& r, V& v) {
        // The flag is an ordinary field here: when it is false the remaining fields are still
        // written, read and checked, so a number that is not finite blocks sending even then.
        v.field("enable", r.enable);
        v.field("retry_time", r.retry_time);
        v.field("wire_retract_delay_time", r.wire_retract_delay_time);
        v.field("wire_retract_time", r.wire_retract_time);
        v.field("current_step", r.current_step);
        v.field("voltage_step", r.voltage_step);
    }
};

template <>
struct Fields<AW::ScratchArconParam> {
    template <class R, class V>
    static void visit(R& r, V& v) {
        v.field("enable", r.enable);
        v.field("distance", r.distance);
        v.field("back_speed", r.back_speed);
        v.field("step", r.step);
    }
};

template <>
struct Fields<AW::ArcOnData> {
    template <class R, class V>
    static void visit(R& r, V& v) {
        // Called first, so the shared fields lead in the log text.
        visitProcess(r, v);
        v.field("hold_time", r.hold_time);
        v.field("detect_time", r.detect_time);
        v.field("confirm_time", r.confirm_time);
        v.field("preflow_time", r.preflow_time);
        v.field("prearc_time", r.prearc_time);
        v.field("slow_wire_feed_speed", r.slow_wire_feed_speed);
        v.field("pre_wirefeed_time", r.pre_wirefeed_time);
        v.field("ramp_time", r.ramp_time);
        // When the reply lacks this object, JsonReader walks the sub-record against a null value.
        // Its fields are then reset or kept one by one, as the Absent mode says, and the reply
        // still counts as readable.
        v.nested("re_arcon", r.re_arcon);
        v.nested("scratch_arcon", r.scratch_arcon);
    }
};

template <>
struct Fields<AW::ArcBreakParam> {
    template <class R, class V>
    static void visit(R& r, V& v) {
        // ArcOnData and ArcOffData use this key as well; here it sits inside the arc_break_param
        // object, so the values stay apart.
        v.field("detect_time", r.detect_time);
        v.field("arc_break_option", r.arc_break_option);
        v.field("restart_back_distance", r.restart_back_distance);
    }
};

template <>
struct Fields<AW::ArcData> {
    template <class R, class V>
    static void visit(R& r, V& v) {
        visitProcess(r, v);
        v.field("weld_speed", r.weld_speed);
        v.field("ramp_time", r.ramp_time);
        v.nested("arc_break_param", r.arc_break_param);
    }
};

template <>
struct Fields<AW::AntiWireStickParam> {
    template <class R, class V>
    static void visit(R& r, V& v) {
        v.field("enable", r.enable);
        // These two keys repeat names from visitProcess. They do not overwrite the outer values
        // because ArcOffData visits this record as a nested object.
        v.field("current", r.current);
        v.field("voltage", r.voltage);
        v.field("time", r.time);
    }
};

template <>
struct Fields<AW::ArcOffData> {
    template <class R, class V>
    static void visit(R& r, V& v) {
        visitProcess(r, v);
        v.field("hold_time", r.hold_time);
        v.field("delay_gasoff_time", r.delay_gasoff_time);
        v.field("detect_time", r.detect_time);
        v.field("retract_time", r.retract_time);
        v.field("wire_stick_detection_time", r.wire_stick_detection_time);
        v.nested("anti_wire_stick_param", r.anti_wire_stick_param);
    }
};

// Amplitude and ElevationAngle.
template <class R, class V>
void visitLeftRight(R& r, V& v) {
    // Amplitude and ElevationAngle are separate types, so each needs its own table even though the
    // fields have the same names.
    v.field("left", r.left);
    v.field("right", r.right);
}
template <>
struct Fields<AW::Amplitude> {
    template <class R, class V>
    static void visit(R& r, V& v) {
        visitLeftRight(r, v);
    }
};
template <>
struct Fields<AW::ElevationAngle> {
    template <class R, class V>
    static void visit(R& r, V& v) {
        visitLeftRight(r, v);
    }
};

template <>
struct Fields<AW::WeaveData> {
    template <class R, class V>
    static void visit(R& r, V& v) {
        v.field("name", r.name);
        v.field("annotation", r.annotation);
        v.field("weaving_reference", r.weaving_reference);
        v.field("pattern", r.pattern);
        v.field("weave_length_frequency", r.weave_length_frequency);
        // Written as {"amplitude": {"left": ..., "right": ...}} and logged as amplitude: {left:
        // ..., right: ...}.
        v.nested("amplitude", r.amplitude);
        v.field("dwell_type", r.dwell_type);
        v.field("dwell_time", r.dwell_time);
        v.field("radius", r.radius);
        v.field("phase_invert", r.phase_invert);
        v.field("elevation_type", r.elevation_type);
        v.nested("elevation_angle", r.elevation_angle);
        v.field("inclination_angle", r.inclination_angle);
        v.field("acc", r.acc);
        v.field("jerk", r.jerk);
    }
};

template <>
struct Fields<AW::WeaveAdaptiveData> {
    template <class R, class V>
    static void visit(R& r, V& v) {
        // The key is camel case, unlike its neighbours. It is the name on the wire, so restyling
        // it would change what is sent and what is found in a reply.
        v.field("isAdaptive", r.isAdaptive);
        v.field("groove_width_standard", r.groove_width_standard);
        v.field("groove_width_ratio", r.groove_width_ratio);
        v.field("max_groove_width", r.max_groove_width);
        v.field("max_electric", r.max_electric);
        v.field("max_speed", r.max_speed);
    }
};

template <>
struct Fields<AW::SegData> {
    template <class R, class V>
    static void visit(R& r, V& v) {
        v.field("name", r.name);
        v.field("annotation", r.annotation);
        v.field("seg_type", r.seg_type);
        v.field("non_welded_speed", r.non_welded_speed);
        v.field("welded_distance", r.welded_distance);
        v.field("non_welded_distance", r.non_welded_distance);
    }
};

template <>
struct Fields<AW::IOData> {
    template <class R, class V>
    static void visit(R& r, V& v) {
        v.field("name", r.name);
        v.field("type", r.type);
        v.field("bias", r.bias);
        v.field("enable", r.enable);
    }
};

template <>
struct Fields<AW::IOSetting> {
    template <class R, class V>
    static void visit(R& r, V& v) {
        // On the wire flat is the same as nested; only the log differs. The label is followed
        // directly by the sub-record's own labels, and the comma returns before the next entry
        // because the outer LogWriter keeps its own first-field state.
        v.flat("arc_on", r.arc_on);
        v.flat("wire_feed", r.wire_feed);
        v.flat("wire_feed_back", r.wire_feed_back);
        v.flat("gas_test", r.gas_test);
        v.flat("positioning_enable", r.positioning_enable);
        v.flat("arc_on_success", r.arc_on_success);
        v.flat("positioning_feedback", r.positioning_feedback);
        v.flat("current_set", r.current_set);
        v.flat("voltage_set", r.voltage_set);
        v.flat("current_get", r.current_get);
        v.flat("voltage_get", r.voltage_get);
        v.flat("robot_ready", r.robot_ready);
        v.flat("error", r.error);
    }
};

template <>
struct Fields<AW::CharacteristicCurveData> {
    template <class R, class V>
    static void visit(R& r, V& v) {
        v.field("name", r.name);
        // The intercept and slope are left out of the JSON form and skipped by SendableCheck, so a
        // value in them that is not finite does not stop the points from being sent. They are
        // still decoded from a reply and logged.
        v.result("intercept", r.intercept);
        v.field("points", r.points);
        v.result("slope", r.slope);
    }
};

// Visited in the order of the log form, which puts the maker first; the
// order of an object's members on the wire carries no meaning.
template <>
struct Fields<AW::WelderSetting> {
    template <class R, class V>
    static void visit(R& r, V& v) {
        v.field("mfr", r.mfr);
        v.field("model", r.model);
        v.field("protocol", r.protocol);
        v.field("current_type", r.current_type);
        v.field("current_file", r.current_file);
        v.field("voltage_file", r.voltage_file);
        v.field("wire_diameter", r.wire_diameter);
        v.field("shielding_gas", r.shielding_gas);
        v.field("program_number", r.program_number);
    }
};

template <>
struct Fields<AW::WelderStatus> {
    template <class R, class V>
    static void visit(R& r, V& v) {
        v.field("current", r.current);
        v.field("voltage", r.voltage);
        v.field("state", r.state);
        // The three names may differ: the key is welding_speed, while the log label and the member
        // are both speed. Renaming the member is harmless, but changing the first argument changes
        // the wire form.
        v.field("welding_speed", "speed", r.speed);
        // Read from error_code in the reply, yet logged as running_error, so a search of the logs
        // needs the second name.
        v.field("error_code", "running_error", r.running_error);
        v.field("welding_name", r.welding_name);
        v.field("arc_welding", r.arc_welding);
        v.field("welding_distance", "distance", r.welding_distance);
        // If the reply lacks this member the field keeps its value, even in the mode that resets
        // other missing fields. A null that is found goes to readValue instead of being treated as
        // missing. Writing and logging include the field regardless.
        v.optional("welding_path_num", "num", r.welding_path_num);
    }
};

template <>
struct Fields<AW::ArcWeldRunningParam> {
    template <class R, class V>
    static void visit(R& r, V& v) {
        v.field("test_run_speed", r.test_run_speed);
        v.field("wire_feed_speed", r.wire_feed_speed);
        v.field("gas_detect_time", r.gas_detect_time);
    }
};

template <>
struct Fields<AW::LaserTrackData> {
    template <class R, class V>
    static void visit(R& r, V& v) {
        v.field("name", r.name);
        v.field("job_number", r.job_number);
        v.field("y_comp", r.y_comp);
        v.field("z_comp", r.z_comp);
        // Only the log shortens the name to length; JSON keeps the full key.
        v.field("max_invalid_length", "length", r.max_invalid_length);
    }
};

template <>
struct Fields<AW::LaserSearchData> {
    template <class R, class V>
    static void visit(R& r, V& v) {
        v.field("name", r.name);
        v.field("job_number", r.job_number);
        v.field("search_type", r.search_type);
        v.field("search_mode", r.search_mode);
        v.field("step_length", r.step_length);
        v.field("joint_type", r.joint_type);
    }
};

template <>
struct Fields<AW::LaserSensorCfg> {
    template <class R, class V>
    static void visit(R& r, V& v) {
        // The refusal from SendableCheck names a field by its wire key, so a fault here is
        // reported under device_name although the log prints name.
        v.field("device_name", "name", r.name);
        v.field("ip", r.ip);
        v.field("port", r.port);
        v.field("sensor_type", "type", r.type);
        v.field("overtime", r.overtime);
        v.field("communication_cycle", r.communication_cycle);
    }
};

template <>
struct Fields<AW::HandeyeData> {
    template <class R, class V>
    static void visit(R& r, V& v) {
        v.field("name", r.name);
        v.field("mode", r.mode);
        v.field("xyz_abc", r.xyz_abc);
        // The wire uses snake case for these two, while the log label follows the member's
        // spelling.
        v.field("rot_matrix", "rotMatrix", r.rotMatrix);
        v.field("trans_vector", "transVector", r.transVector);
    }
};

template <>
struct Fields<AW::CalibrationResult> {
    template <class R, class V>
    static void visit(R& r, V& v) {
        v.field("id", r.id);
        v.field("p_robot", r.p_robot);
        v.field("p_laser", r.p_laser);
    }
};

// Shared by the two tracking records. A field added here reaches the JSON, the decoding, the
// checks and the log of both, so one that belongs to a single record goes into that record's
// table.
template <class R, class V>
void visitGains(R& r, V& v) {
    v.field("pid", r.pid);
    v.field("curr_bias_offset", r.curr_bias_offset);
    v.field("min_compensation", r.min_compensation);
    v.field("max_compensation", r.max_compensation);
}

template <>
struct Fields<AW::LrTrackParam> {
    template <class R, class V>
    static void visit(R& r, V& v) {
        visitGains(r, v);
    }
};

template <>
struct Fields<AW::UdTrackParam> {
    template <class R, class V>
    static void visit(R& r, V& v) {
        visitGains(r, v);
        // These follow the shared gains and exist only for this record, so they appear under
        // ud_param and not under lr_param.
        v.field("base_current", r.base_current);
        v.field("sampling_start_period", r.sampling_start_period);
        v.field("sampling_duration_period", r.sampling_duration_period);
    }
};

template <>
struct Fields<AW::ArcTrackParam> {
    template <class R, class V>
    static void visit(R& r, V& v) {
        v.field("name", r.name);
        v.field("annotation", r.annotation);
        v.field("delay_time", r.delay_time);
        v.field("cycle", r.cycle);
        v.field("lr_enable", r.lr_enable);
        v.field("ud_enable", r.ud_enable);
        // Both sub-records contain the keys from visitGains, and nesting keeps them apart. The
        // lr_enable and ud_enable flags do not gate the walk: a pair of gains that is switched off
        // is still sent, and must still hold finite numbers.
        v.nested("lr_param", r.lr_param);
        v.nested("ud_param", r.ud_param);
    }
};

template <>
struct Fields<AW::AnticollisionState> {
    template <class R, class V>
    static void visit(R& r, V& v) {
        v.field("signal", r.signal);
        v.field("enable", r.enable);
        v.field("block", r.block);
        v.field("countdown", r.countdown);
    }
};

}  // namespace qorvex::internal::arcweld
