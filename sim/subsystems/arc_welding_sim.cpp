// Handlers of the arc-welding keys; state in arc_welding_sim.h.

#include "sim/subsystems/arc_welding_sim.h"

#include <cmath>
#include <vector>

#include "sim/subsystems/laser_search_sim.h"
#include "sim/subsystems/subsystems.h"

namespace tandu::sim {

namespace {

using Values = ArcWeldingState::Values;

// Answers to a request the controller cannot read.
constexpr int kMalformed = -1;
// "The laser sensor device with the specified name does not exist", "...
// does not connected", "binding the input failed".
constexpr int kNoSuchSensor = -67709;
constexpr int kSensorNotConnected = -67710;
constexpr int kBindInputFailed = -14510;

// The kinds the controller keeps any number of sets of, by name.
const std::vector<std::string> kNamedKinds{
    "arcon_param",       "weld_param",         "arcoff_param",        "weave_param",        "seg_param",
    "laser_track_param", "laser_search_param", "laser_sensordev_cfg", "laser_handeye_data", "arctrack_data",
};

// Each is both a request key and an index into Values::curves, so a current and a voltage curve of
// the same name stay apart.
const char* kCurveKeys[] = {"arc_weld.current_characteristic_curve", "arc_weld.voltage_characteristic_curve"};

ArcWeldingState& stateOf(HandlerContext& context) { return context.sim.extension<ArcWeldingState>(); }
// The handlers that ask this treat every other verb as a write.
bool isGet(const HandlerContext& context) { return context.request.verb == "g"; }

// Runs `change` on the state under its lock and returns its answer.
template <class Change>
Json::Value changed(HandlerContext& context, Change change) {
    Json::Value answer;
    // The answer is built inside the lock, so a reply copied from the state is consistent even
    // while other handlers write. Work that reads the state again, such as the push in process,
    // waits until this function has returned.
    stateOf(context).change([&](Values& v) { answer = change(v); });
    // Runs for reads and refused requests too, so a waiter must check its own condition when
    // woken.
    context.sim.notifyChanged();
    return answer;
}

// "g" {name: anything} answers {name: set} (without the member when there
// is no such set); "g" null answers every set; "s" {name: set, ...} stores.
Handler namedSets(const std::string& key) {
    // The key is captured by value because the handler outlives the temporary string it was built
    // from.
    return [key](HandlerContext& context) {
        const Json::Value& param = context.param;
        return changed(context, [&](Values& v) -> Json::Value {
            Json::Value& store = v.sets[key];
            // An entry starts out null; making it an object lets "g" null answer {} before
            // anything was stored.
            if (!store.isObject()) store = Json::Value(Json::objectValue);
            if (isGet(context)) {
                if (!param.isObject()) return store;
                Json::Value answer(Json::objectValue);
                for (const auto& name : param.getMemberNames()) {
                    // Only the member names of the request count, not their values: asking {"a":
                    // 0, "b": 0} when only "a" is stored answers "a" alone.
                    if (store.isMember(name)) answer[name] = store[name];
                }
                return answer;
            }
            if (!param.isObject()) return kMalformed;
            // Sets not named here stay, but a named one is replaced whole: storing {"a": {"x": 1}}
            // and then {"a": {"y": 2}} leaves "a" with "y" only.
            for (const auto& name : param.getMemberNames()) store[name] = param[name];
            return 0;
        });
    };
}

// A name or a list of names; every one must be a text.
bool namesOf(const Json::Value& param, std::vector<std::string>& names) {
    // On false, `names` may already hold the entries before the bad one, so the caller must drop
    // it. An empty list is accepted.
    if (param.isString()) {
        names.push_back(param.asString());
        return true;
    }
    if (!param.isArray()) return false;
    for (const auto& name : param) {
        if (!name.isString()) return false;
        names.push_back(name.asString());
    }
    return true;
}

Handler removal(const std::string& key) {
    return [key](HandlerContext& context) {
        std::vector<std::string> names;
        // The whole list is checked before the state is touched, so one bad entry means that
        // nothing is removed.
        if (!namesOf(context.param, names)) return Json::Value(kMalformed);
        return changed(context, [&](Values& v) -> Json::Value {
            for (const auto& name : names) {
                // A kind that holds nothing yet is null and is skipped. Unknown names are no error
                // either, so repeating a removal still answers 0.
                if (v.sets[key].isObject()) v.sets[key].removeMember(name);
            }
            return 0;
        });
    };
}

// A single record: "g" answers it, "s" or "c" replaces it.
Handler single(Json::Value Values::*field) {
    // The member pointer picks the record, so one handler body serves them all. A write replaces
    // the record and does not merge: members missing from the new body are gone afterwards.
    return [field](HandlerContext& context) {
        return changed(context, [&](Values& v) -> Json::Value {
            if (isGet(context)) return v.*field;
            if (!context.param.isObject()) return kMalformed;
            v.*field = context.param;
            return 0;
        });
    };
}

// Least squares through the points: {"name", "points", "slope", "intercept"}.
Json::Value fitted(const Json::Value& curve) {
    // For the points (0,1), (1,3), (2,5) the sums are n 3, sx 3, sy 9, sxx 5 and sxy 13. The
    // denominator is 3*5 - 3*3 = 6, the slope (3*13 - 3*9) / 6 = 2 and the intercept (9 - 2*3) / 3
    // = 1. The points must have passed isCurve, since asDouble throws on values that are not
    // convertible.
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& point : curve["points"]) {
        const double x = point[0].asDouble();
        const double y = point[1].asDouble();
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double denominator = n * sxx - sx * sx;
    // The denominator is 0 without points and for a single point at, say, x = 2. The slope is then
    // 0 and the intercept the mean of y, or 0 without points.
    const double slope = denominator != 0 ? (n * sxy - sx * sy) / denominator : 0.0;
    Json::Value out;
    out["name"] = curve["name"];
    out["points"] = curve["points"];
    out["slope"] = slope;
    out["intercept"] = n > 0 ? (sy - slope * sx) / n : 0.0;
    return out;
}

bool isCurve(const Json::Value& param) {
    if (!param.isObject() || !param["name"].isString() || !param["points"].isArray()) return false;
    for (const auto& point : param["points"]) {
        // The order matters: the elements are read only once the point is known to be an array of
        // two. An empty point list passes, and fitted copes with it.
        if (!point.isArray() || point.size() != 2 || !point[0].isNumeric() || !point[1].isNumeric()) return false;
    }
    return true;
}

Handler curves(const std::string& key) {
    return [key](HandlerContext& context) {
        const Json::Value& param = context.param;
        return changed(context, [&](Values& v) -> Json::Value {
            Json::Value& store = v.curves[key];
            if (isGet(context)) {
                Json::Value answer(Json::objectValue);
                if (!param.isObject()) return store;
                for (const auto& name : param.getMemberNames()) {
                    if (store.isMember(name)) answer[name] = store[name];
                }
                return answer;
            }
            if (!isCurve(param)) return kMalformed;
            // A request stores one curve, under its own "name", and replaces an earlier one of
            // that name. The fit is made now, so a later "g" answers slope and intercept without
            // computing them again.
            store[param["name"].asString()] = fitted(param);
            return 0;
        });
    };
}

// Works on the request alone: it takes no lock, stores nothing and wakes no waiter. Both
// calculation keys share it because the fit does not depend on what the curve describes.
Handler calculation() {
    return [](HandlerContext& context) -> Json::Value {
        if (!isCurve(context.param)) return kMalformed;
        Json::Value answer;
        answer["data"] = fitted(context.param);
        return answer;
    };
}

// A process command: its body is kept, `change` updates the welder and
// answers; the new status is pushed to the clients.
template <class Change>
Handler process(const std::string& key, Change change) {
    return [key, change](HandlerContext& context) {
        Json::Value answer = changed(context, [&](Values& v) -> Json::Value {
            // Recorded before `change` judges the body, so a refused command can be seen here as
            // well.
            v.lastProcessCommand[key] = context.param;
            return change(v, context.param);
        });
        // Only an accepted command is pushed. The push comes after the lock was released and reads
        // the state afresh, so it may already show a later command's change.
        if (answer == Json::Value(0)) stateOf(context).notifyWelderState();
        return answer;
    };
}

void installSets(SimController& sim) {
    for (const auto& kind : kNamedKinds) {
        sim.handle("arc_weld." + kind, namedSets("arc_weld." + kind));
        // The removal is registered under a key of its own but works on the store that namedSets
        // fills, so it must be given the plain "arc_weld." key.
        sim.handle("arc_weld.remove." + kind, removal("arc_weld." + kind));
    }
    sim.handle("arc_weld.weave_adaptive", single(&Values::weaveAdaptive));
    sim.handle("arc_weld.io_setting", single(&Values::ioSetting));
    for (const char* key : kCurveKeys) sim.handle(key, curves(key));
    sim.handle("arc_weld.calculate_current_curve", calculation());
    sim.handle("arc_weld.calculate_voltage_curve", calculation());
}

void installWelder(SimController& sim) {
    sim.handle("arc_weld.set_welder", [](HandlerContext& context) {
        return changed(context, [&](Values& v) -> Json::Value {
            const Json::Value& p = context.param;
            if (!p.isObject()) return kMalformed;
            // A body with "enable" acts as a switch only; its other members are not stored.
            if (p.isMember("enable")) {
                v.welderEnabled = p["enable"].asBool();
                v.welder["state"] = v.welderEnabled ? "idle" : "disabled";
                return 0;
            }
            // Merges into the record that "arc_weld.welder_setting" replaces as a whole.
            for (const auto& name : p.getMemberNames()) v.welderSetting[name] = p[name];
            return 0;
        });
    });
    sim.handle("arc_weld.welder_setting", single(&Values::welderSetting));
    sim.handle("arc_weld.welder_state", single(&Values::welder));
    sim.handle("arc_weld.is_eni_have_weld", [](HandlerContext& context) {
        Json::Value answer;
        // A plain read that bypasses changed, so it does not wake waiters.
        answer["data"] = stateOf(context).values().eniHasWelder;
        return answer;
    });
    sim.handle("arc_weld.set_is_eni_have_weld", [](HandlerContext& context) {
        return changed(context, [&](Values& v) -> Json::Value {
            if (!context.param.isBool()) return kMalformed;
            v.eniHasWelder = context.param.asBool();
            return 0;
        });
    });
    sim.handle("arc_weld.weld_mode", [](HandlerContext& context) {
        return changed(context, [&](Values& v) -> Json::Value {
            if (isGet(context)) {
                Json::Value answer;
                answer["mode"] = v.weldMode;
                return answer;
            }
            const Json::Value& mode = context.param["mode"];
            if (!context.param.isObject() || !mode.isString()) return kMalformed;
            const std::string word = mode.asString();
            // Any other word is refused and leaves the earlier mode in force.
            if (word != "test_run" && word != "simu" && word != "real") return kMalformed;
            v.weldMode = word;
            return 0;
        });
    });
    sim.handle("arc_weld.running_param", single(&Values::runningParam));
}

void installProcess(SimController& sim) {
    // These commands alter nothing in the welder; process still records their bodies and, as the
    // answer is 0, pushes the status.
    const auto keep = [](Values&, const Json::Value&) { return Json::Value(0); };
    sim.handle("arc_weld.wire_feed", process("arc_weld.wire_feed", keep));
    sim.handle("arc_weld.gas_flow", process("arc_weld.gas_flow", keep));
    sim.handle("arc_weld.save_current_voltage", process("arc_weld.save_current_voltage", keep));
    const auto setPoints = [](Values& v, const Json::Value& p) -> Json::Value {
        // Both numbers are checked before either is written, so a refused body leaves the old pair
        // intact.
        if (!p.isObject() || !p["current"].isNumeric() || !p["voltage"].isNumeric()) return kMalformed;
        v.welder["current"] = p["current"];
        v.welder["voltage"] = p["voltage"];
        return 0;
    };
    sim.handle("arc_weld.modify_current_voltage", process("arc_weld.modify_current_voltage", setPoints));
    sim.handle("arc_weld.start_welding",
               process("arc_weld.start_welding", [setPoints](Values& v, const Json::Value& p) {
                   // Comes first so that a refused start leaves "state" and "arc_welding" as they
                   // were. setPoints is captured by value, since the handler runs after this
                   // function has returned.
                   if (setPoints(v, p) != Json::Value(0)) return Json::Value(kMalformed);
                   v.welder["state"] = "welding";
                   v.welder["arc_welding"] = 1;
                   v.welder["welding_name"] = "";
                   return Json::Value(0);
               }));
    sim.handle("arc_weld.stop_welding", process("arc_weld.stop_welding", [](Values& v, const Json::Value&) {
                   // Where the welder comes to rest depends on the last "enable". The command's
                   // body is not looked at, and a stop with no weld running is accepted.
                   v.welder["state"] = v.welderEnabled ? "idle" : "disabled";
                   v.welder["arc_welding"] = 2;
                   v.welder["current"] = 0.0;
                   v.welder["voltage"] = 0.0;
                   return Json::Value(0);
               }));
    sim.handle("arc_weld.auto_back_cancelled", [](HandlerContext& context) {
        return changed(context, [&](Values& v) -> Json::Value {
            if (!context.param.isBool()) return kMalformed;
            // Counts the requests; true and false count alike.
            ++v.autoBackCancelled;
            return 0;
        });
    });
}

// A device command on the sensor named by the body; `change` answers.
template <class Change>
Handler device(Change change) {
    return [change](HandlerContext& context) {
        // Checked outside changed, so a malformed body neither takes the lock nor wakes waiters.
        if (!context.param.isString()) return Json::Value(kMalformed);
        const std::string name = context.param.asString();
        return changed(context, [&](Values& v) -> Json::Value { return change(v, name); });
    };
}

void installSensors(SimController& sim) {
    sim.handle("arc_weld.laser_track.connect_device", device([](Values& v, const std::string& name) -> Json::Value {
                   // A sensor must have a stored configuration to connect. Removing that
                   // configuration later does not disconnect it, because removal touches the sets
                   // only.
                   if (!v.sets["arc_weld.laser_sensordev_cfg"].isMember(name)) return kNoSuchSensor;
                   // Being a member means connected, and the value says whether the sensor is
                   // listening. Connecting again therefore ends listening.
                   v.connectedSensors[name] = false;
                   return 0;
               }));
    sim.handle("arc_weld.laser_track.disconnect_device", device([](Values& v, const std::string& name) -> Json::Value {
                   if (!v.connectedSensors.isMember(name)) return kSensorNotConnected;
                   // Drops the listening flag along with the connection; a second disconnect
                   // answers kSensorNotConnected.
                   v.connectedSensors.removeMember(name);
                   return 0;
               }));
    // Builds both the start and the stop handler. Repeating either one on a connected sensor is
    // accepted and changes nothing.
    const auto listen = [](bool listening) {
        return device([listening](Values& v, const std::string& name) -> Json::Value {
            if (!v.connectedSensors.isMember(name)) return kSensorNotConnected;
            v.connectedSensors[name] = listening;
            return 0;
        });
    };
    sim.handle("arc_weld.laser_track.start_listening", listen(true));
    sim.handle("arc_weld.laser_track.stop_listening", listen(false));
}

// The calibration run: a point's answer is made from its id, so a test can
// tell the points apart; the end stores the result under the run's name.
void installCalibration(SimController& sim) {
    sim.handle("arc_weld.laser_track.handeye_cali.start", [](HandlerContext& context) {
        return changed(context, [&](Values& v) -> Json::Value {
            const Json::Value& p = context.param;
            if (!p.isObject() || !p["name"].isString() || !p["type"].isInt()) return kMalformed;
            v.calibrating = true;
            // A start during a run drops the points taken so far.
            v.calibrationPoints = Json::Value(Json::objectValue);
            // The name shares this object with the points, which are keyed by the text of an
            // integer id and so cannot collide with "name".
            v.calibrationPoints["name"] = p["name"];
            return 0;
        });
    });
    sim.handle("arc_weld.laser_track.handeye_cali.point", [](HandlerContext& context) {
        return changed(context, [&](Values& v) -> Json::Value {
            const Json::Value& id = context.param["id"];
            if (!v.calibrating || !context.param.isObject() || !id.isInt()) return kMalformed;
            Json::Value data;
            data["id"] = id;
            // Id 2 gives p_robot 20 to 25 and p_laser 2.0, 2.1, 2.2.
            for (int i = 0; i < 6; ++i) data["p_robot"].append(id.asInt() * 10.0 + i);
            for (int i = 0; i < 3; ++i) data["p_laser"].append(id.asInt() + i / 10.0);
            // Taking a point again under the same id replaces the earlier one.
            v.calibrationPoints[id.asString()] = data;
            Json::Value answer;
            answer["data"] = data;
            return answer;
        });
    });
    sim.handle("arc_weld.laser_track.handeye_cali.end", [](HandlerContext& context) {
        return changed(context, [&](Values& v) -> Json::Value {
            if (!v.calibrating) return kMalformed;
            // From here on a point or another end is refused until the next start.
            v.calibrating = false;
            Json::Value result;
            result["name"] = v.calibrationPoints["name"];
            result["mode"] = false;
            // Indices 0, 4 and 8 are the diagonal of a 3x3 matrix, so this is the identity.
            for (int i = 0; i < 9; ++i) result["rot_matrix"].append(i % 4 == 0 ? 1.0 : 0.0);
            for (double t : {12.5, -3.25, 80.0}) result["trans_vector"].append(t);
            // The first three values repeat trans_vector; change the two together. The result is
            // fixed and does not depend on the points taken.
            for (double t : {12.5, -3.25, 80.0, 0.0, 0.0, 0.0}) result["xyz_abc"].append(t);
            // Goes into the store behind "arc_weld.laser_handeye_data", so a client can read or
            // remove it like a set it sent itself.
            v.sets["arc_weld.laser_handeye_data"][result["name"].asString()] = result;
            Json::Value answer;
            for (double loss : {0.4, 0.1, 0.25}) answer["data"]["loss"].append(loss);
            answer["data"]["handeye_result"] = result;
            return answer;
        });
    });
}

void installAnticollision(SimController& sim) {
    sim.handle("arc_weld.set_anticollision", [](HandlerContext& context) {
        return changed(context, [&](Values& v) -> Json::Value {
            const Json::Value& p = context.param;
            if (!p.isObject() || !p["signal"].isString()) return kMalformed;
            // Searching from position 0 only makes this a prefix test: "DI1" passes, while "DO1"
            // and "xDI1" fail to bind. A signal that is not a text was already refused as
            // malformed.
            if (p["signal"].asString().rfind("DI", 0) != 0) return kBindInputFailed;
            // Replaces the whole record, the constructor's defaults included, and
            // "arc_weld.anticollision_state" answers it as it was sent.
            v.anticollision = p;
            return 0;
        });
    });
    sim.handle("arc_weld.anticollision_state", single(&Values::anticollision));
}

}  // namespace

// Fills the records a client may read before anything has written them. The values are set without
// the lock, as no other thread can know the object yet.
ArcWeldingState::ArcWeldingState(SimController& sim) : sim_(sim) {
    values_.runningParam["test_run_speed"] = 200.0;
    values_.runningParam["wire_feed_speed"] = 1.0;
    values_.runningParam["gas_detect_time"] = 15;
    values_.welder["current"] = 0.0;
    values_.welder["voltage"] = 0.0;
    values_.welder["state"] = "disabled";
    values_.welder["welding_speed"] = 0;
    values_.welder["error_code"] = 0;
    values_.welder["welding_name"] = "";
    values_.welder["arc_welding"] = -1;
    values_.welder["welding_distance"] = 0.0;
    values_.anticollision["signal"] = "";
    values_.anticollision["enable"] = false;
    values_.anticollision["block"] = false;
    values_.anticollision["countdown"] = 60;
}

// Pushes a copy of the welder record to the clients. It is called outside `change`, because
// values() reads the shared state for itself.
void ArcWeldingState::notifyWelderState() { sim_.notify("arc_weld.welder_state", values().welder); }

void installArcWeldingHandlers(SimController& sim) {
    installSets(sim);
    installWelder(sim);
    installProcess(sim);
    installSensors(sim);
    installCalibration(sim);
    installAnticollision(sim);
    // The laser search keys are installed along with these, so one call from the caller covers
    // both.
    installLaserSearchHandlers(sim);
}

}  // namespace tandu::sim
