/*
 * Turns the controller's JSON replies to the model requests into plain numbers, poses and solution
 * lists. The small readers check shape and finiteness and answer with a bool, which the decoders
 * turn into the error code of their operation. The decoders for inverse and forward kinematics
 * first let integerReply deal with a bare result code and only then look under "data"; the robot
 * model's decoder goes straight to its three arrays. Callers tell success by the error code alone.
 */
#include "model_api/model_replies.h"

#include <cmath>

#include "reply/json_read.h"
#include "reply/reply_code.h"
#include "tanduSDK/error_code.h"

namespace qorvex::internal::model {

namespace {

using json::member;

bool finiteNumber(const Json::Value& value) {
    const auto v = json::toDouble(value);
    return v && std::isfinite(*v);
}

// Reads into a local vector first, so `out` keeps its old content when an element is no integer.
// An empty array succeeds and empties `out`.
bool readInts(const Json::Value& value, std::vector<int>& out) {
    if (!value.isArray()) return false;
    std::vector<int> read(value.size());
    for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
        const auto v = json::toInt(value[i]);
        if (!v) return false;
        read[i] = *v;
    }
    out = std::move(read);
    return true;
}

// An integer reply is the controller's result. It never carries the data a
// success needs, so 0 is refused with `noData` rather than taken as zeros.
bool integerReply(const Json::Value& reply, int noData, std::error_code& ec) {
    // JsonCpp also counts a real without a fraction, such as 5.0, as integral. False means the
    // caller still has a reply to decode; true means `ec` is settled.
    if (!reply.isIntegral()) return false;
    applyReplyCode(reply, ec, noData);
    if (!ec) ec = makeError(noData);
    return true;
}

}  // namespace

bool readNumbers(const Json::Value& value, std::size_t count, double* out) {
    if (!value.isArray() || value.size() < count) return false;
    // Checking all values before writing one is what keeps `out` untouched on failure. Elements
    // past `count` are neither checked nor copied.
    for (Json::ArrayIndex i = 0; i < count; ++i) {
        if (!finiteNumber(value[i])) return false;
    }
    for (Json::ArrayIndex i = 0; i < count; ++i) out[i] = *json::toDouble(value[i]);
    return true;
}

bool readAllNumbers(const Json::Value& value, std::vector<double>& out) {
    if (!value.isArray()) return false;
    std::vector<double> read(value.size());
    if (!readNumbers(value, read.size(), read.data())) return false;
    out = std::move(read);
    return true;
}

void decodeIk(const Json::Value& reply, std::size_t axes, double* joints, std::error_code& ec) {
    // An "error" member outranks any data sent along with it.
    if (reply.isObject() && reply.isMember("error")) {
        ec = makeError(kIkError);
        return;
    }
    if (integerReply(reply, kAxisMismatch, ec)) return;
    if (!readNumbers(member(reply, "data"), axes, joints)) ec = makeError(kAxisMismatch);
}

void decodeFk(const Json::Value& reply, CartesianPosition& pose, std::error_code& ec) {
    if (integerReply(reply, kAxisMismatch, ec)) return;
    const Json::Value& data = member(reply, "data");
    CartesianPosition read;
    bool usable = readNumbers(member(data, "trans"), 3, read.trans.data()) &&
                  readNumbers(member(data, "rot"), 3, read.rpy.data());
    const Json::Value& conf = member(data, "conf");
    // The configuration, elbow and external axes are optional: a null leaves the default of the
    // fresh pose, while a value of the wrong shape refuses the whole reply.
    if (usable && !conf.isNull()) usable = readInts(conf, read.confData);
    const Json::Value& elbow = member(data, "elb");
    if (usable && !elbow.isNull()) {
        usable = finiteNumber(elbow);
        if (usable) read.elbow = *json::toDouble(elbow);
    }
    const Json::Value& external = member(data, "external");
    if (usable && !external.isNull()) usable = readAllNumbers(external, read.external);
    if (!usable) {
        ec = makeError(kAxisMismatch);
        return;
    }
    pose = std::move(read);
}

void decodeAllIk(const Json::Value& reply, std::size_t axes, std::vector<std::vector<double>>& solutions,
                 std::vector<std::vector<int>>& confs, std::error_code& ec) {
    if (integerReply(reply, kResponseUnresolved, ec)) return;
    const Json::Value& result = member(member(reply, "data"), "result");
    if (!result.isArray()) {
        ec = makeError(kResponseUnresolved);
        return;
    }
    confs.clear();
    for (const Json::Value& entry : result) {
        std::vector<double> joints;
        std::vector<int> conf;
        // A joint list longer than `axes` is kept whole. An empty result list is a success that
        // adds nothing.
        if (!readAllNumbers(member(entry, "jnt"), joints) || joints.size() < axes ||
            !readInts(member(entry, "conf"), conf)) {
            solutions.clear();
            ec = makeError(kAxisMismatch);
            return;
        }
        solutions.push_back(std::move(joints));
        confs.push_back(std::move(conf));
    }
}

void decodeRobotModel(const Json::Value& reply, std::vector<double>& dims, std::vector<double>& wf,
                      std::vector<double>& nf, std::error_code& ec) {
    // After a failure the vectors may hold a set already read but not yet divided, so their
    // content counts only while `ec` is clear.
    dims.resize(21);
    wf.resize(66);
    nf.resize(45);
    if (!readNumbers(member(reply, "rd"), dims.size(), dims.data()) ||
        !readNumbers(member(reply, "wf"), wf.size(), wf.data()) ||
        !readNumbers(member(reply, "nf"), nf.size(), nf.data())) {
        ec = makeError(kProtocolMismatch);
        return;
    }
    // Runs only once all three sets were read: 360 becomes 0.36.
    for (double& d : dims) d /= 1000.0;
}

}  // namespace qorvex::internal::model
