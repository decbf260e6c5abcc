// What each op of the control server does with the controller.

#include "sim/server/control_ops.h"

#include <map>

#include "sim/server/control_server.h"

namespace tandu::sim {

// The start of every positive answer; handlers add their own members next to "ok", so none of them
// may reuse that name.
Json::Value controlSuccess() {
    Json::Value answer(Json::objectValue);
    answer["ok"] = true;
    return answer;
}

Json::Value controlFailure(const std::string& error) {
    Json::Value answer(Json::objectValue);
    answer["ok"] = false;
    answer["error"] = error;
    return answer;
}

namespace {

// Two lowercase digits per byte, high half first: 0xAF gives 10 and 15, hence "af". The loop
// variable is unsigned because a negative char would shift to a negative index into the digit
// table.
std::string toHex(const std::string& bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        text.push_back(hex[byte >> 4]);
        text.push_back(hex[byte & 0x0f]);
    }
    return text;
}

ControlOutcome ping(const ControlRequest& request) {
    Json::Value answer = controlSuccess();
    answer["address"] = request.sim.address();
    return answer;
}

ControlOutcome status(const ControlRequest& request) {
    const SimController& sim = request.sim;
    Json::Value answer = controlSuccess();
    answer["listening"] = sim.listening();
    for (Channel each : {Channel::command, Channel::file, Channel::realtime}) {
        // Indexing a missing member creates it, so "open" and "accepted" become objects at the
        // first channel. The casts pick one Json::Value constructor whatever integer type the
        // counters have.
        answer["open"][channelName(each)] = static_cast<Json::UInt64>(sim.openConnections(each));
        answer["accepted"][channelName(each)] = static_cast<Json::UInt64>(sim.acceptedConnections(each));
    }
    answer["requests"] = static_cast<Json::UInt64>(sim.requestCount());
    return answer;
}

// Checks both the key and the reply before touching the controller, so a refused request changes
// no script.
ControlOutcome script(const ControlRequest& request) {
    const Json::Value& json = request.json;
    std::string error;
    const std::optional<Reply> reply = replyFromJson(json["reply"], error);
    // When both are wrong, the reply's error is the one reported; the key message appears only if
    // the reply parsed.
    if (!json["key"].isString() || !reply) return controlFailure(reply ? "\"key\" must be a text" : error);
    if (json.get("once", false).asBool()) {
        request.sim.scriptNext(json["key"].asString(), *reply);
    } else {
        request.sim.script(json["key"].asString(), *reply);
    }
    return controlSuccess();
}

// An absent "code" reads as null on a const Json::Value, so leaving it out has the same effect as
// sending null: the controller gets nullopt.
ControlOutcome refuseEvery(const ControlRequest& request) {
    const Json::Value& code = request.json["code"];
    if (!code.isNull() && !code.isInt()) return controlFailure("\"code\" must be an integer or null");
    request.sim.refuseEvery(code.isNull() ? std::nullopt : std::optional<int>(code.asInt()));
    return controlSuccess();
}

ControlOutcome clearScripts(const ControlRequest& request) {
    // Only a text key narrows the clearing to one script; without one, every script goes.
    if (request.json["key"].isString()) {
        request.sim.clearScript(request.json["key"].asString());
    } else {
        request.sim.clearScripts();
    }
    return controlSuccess();
}

// Lets a client read the log in steps by passing the returned "next" as the following "since".
// With since 5 and records 3 to 7, it gets 5, 6 and 7 and next 8; if nothing is new, next stays 5.
// With a key, next moves just past the last matching record.
ControlOutcome requests(const ControlRequest& request) {
    const Json::Value& json = request.json;
    // A negative number or a text makes the conversion throw, which the connection turns into a
    // "bad request" answer.
    const std::uint64_t since = json.get("since", 0).asUInt64();
    const std::vector<Request> log =
        json["key"].isString() ? request.sim.requests(json["key"].asString()) : request.sim.requests();
    Json::Value answer = controlSuccess();
    answer["requests"] = Json::Value(Json::arrayValue);
    std::uint64_t next = since;
    for (const Request& each : log) {
        if (each.sequence >= since) {
            answer["requests"].append(requestToJson(each, request.origin));
            // Takes the last appended record rather than the highest, so it relies on the log
            // being in ascending sequence order.
            next = each.sequence + 1;
        }
    }
    answer["next"] = static_cast<Json::UInt64>(next);
    return answer;
}

ControlOutcome clearRequests(const ControlRequest& request) {
    request.sim.clearRequests();
    return controlSuccess();
}

// Returns at once with a check that the server repeats. The zero timeout inside matters: a real
// wait there would block the io context's thread, and with it the other control connections.
ControlOutcome waitRequest(const ControlRequest& request) {
    if (!request.json["key"].isString()) return controlFailure("\"key\" must be a text");
    // The check runs after this handler has returned, when the request and its JSON may be gone.
    // It therefore captures copies of the key and origin, and a pointer to the controller, which
    // must outlive the server.
    SimController* sim = &request.sim;
    const std::string key = request.json["key"].asString();
    const Clock::time_point origin = request.origin;
    return ControlWait{[sim, key, origin]() -> std::optional<Json::Value> {
        auto found = sim->waitForRequest(key, std::chrono::milliseconds(0));
        if (!found) return std::nullopt;
        Json::Value answer = controlSuccess();
        answer["request"] = requestToJson(*found, origin);
        return answer;
    }};
}

// Satisfied by at least "count" connections, not exactly that many: a count of 2 is met by 3.
// "accepted" selects which of the two counters of the channel is compared. As in waitRequest,
// everything is read from the JSON now, since the check outlives it.
ControlOutcome waitConnections(const ControlRequest& request) {
    SimController* sim = &request.sim;
    const std::size_t count = request.json.get("count", 1).asUInt64();
    const bool accepted = request.json.get("accepted", false).asBool();
    const Channel which = request.channel;
    return ControlWait{[sim, count, accepted, which]() -> std::optional<Json::Value> {
        const std::size_t have = accepted ? sim->acceptedConnections(which) : sim->openConnections(which);
        if (have < count) return std::nullopt;
        return controlSuccess();
    }};
}

ControlOutcome push(const ControlRequest& request) {
    if (!request.json["message"].isObject()) return controlFailure("\"message\" must be an object");
    request.sim.push(request.json["message"], request.channel);
    return controlSuccess();
}

// Only the topic is checked; "value" may be of any JSON type, and an absent one is passed on as
// null.
ControlOutcome notify(const ControlRequest& request) {
    if (!request.json["topic"].isString()) return controlFailure("\"topic\" must be a text");
    request.sim.notify(request.json["topic"].asString(), request.json["value"]);
    return controlSuccess();
}

ControlOutcome pushRaw(const ControlRequest& request) {
    if (!request.json["text"].isString()) return controlFailure("\"text\" must be a text");
    request.sim.pushRaw(request.json["text"].asString(), request.channel);
    return controlSuccess();
}

ControlOutcome drop(const ControlRequest& request) {
    request.sim.dropConnections();
    return controlSuccess();
}

ControlOutcome stopListening(const ControlRequest& request) {
    request.sim.stopListening();
    return controlSuccess();
}

ControlOutcome resumeListening(const ControlRequest& request) {
    return request.sim.resumeListening() ? controlSuccess() : controlFailure("cannot bind the ports again");
}

ControlOutcome fileAck(const ControlRequest& request) {
    static const std::map<std::string, FileAck> modes{
        {"verify", FileAck::verify},
        {"error", FileAck::error},
        {"close", FileAck::closeConnection},
        {"never", FileAck::never},
    };
    // A mode outside the table is refused before the controller is touched, so its current setting
    // stays.
    const auto mode = modes.find(request.json.get("mode", "").asString());
    if (mode == modes.end()) return controlFailure("unknown file_ack mode");
    request.sim.setFileAck(mode->second);
    return controlSuccess();
}

// The bytes themselves are left out unless asked for, as they double in size on the way: a file of
// 1000 bytes adds 2000 digits. Hex is used because a JSON text cannot carry arbitrary bytes.
ControlOutcome files(const ControlRequest& request) {
    const bool content = request.json.get("content", false).asBool();
    Json::Value answer = controlSuccess();
    answer["files"] = Json::Value(Json::arrayValue);
    for (const ReceivedFile& file : request.sim.receivedFiles()) {
        Json::Value entry(Json::objectValue);
        entry["name"] = file.name;
        entry["function"] = file.function;
        entry["overwrite"] = file.overwrite;
        entry["size"] = static_cast<Json::UInt64>(file.bytes.size());
        entry["md5"] = file.actualMd5;
        entry["md5_matches"] = file.md5Matches;
        if (content) entry["content_hex"] = toHex(file.bytes);
        answer["files"].append(entry);
    }
    return answer;
}

// Does nothing to the controller itself. The outcome type tells the connection to send the answer
// first and run the shutdown handler afterwards.
ControlOutcome shutdown(const ControlRequest&) { return ControlShutdown{}; }

}  // namespace

// The table is the one link between the protocol's op names and the handlers: a handler not
// entered here cannot be reached. It is built on the first call and constant from then on.
ControlOp findControlOp(const std::string& name) {
    static const std::map<std::string, ControlOp> ops{
        {"ping", ping},
        {"status", status},
        {"script", script},
        {"clear_scripts", clearScripts},
        {"refuse_every", refuseEvery},
        {"requests", requests},
        {"clear_requests", clearRequests},
        {"wait_request", waitRequest},
        {"wait_connections", waitConnections},
        {"push", push},
        {"notify", notify},
        {"push_raw", pushRaw},
        {"drop", drop},
        {"stop_listening", stopListening},
        {"resume_listening", resumeListening},
        {"file_ack", fileAck},
        {"files", files},
        {"shutdown", shutdown},
    };
    const auto found = ops.find(name);
    return found == ops.end() ? nullptr : found->second;
}

}  // namespace tandu::sim
