// Projects of the controller's robot language: list, import, remove, load,
// point to main, start, pause and run options. Loading and running need the
// robot-language task controller (motion-control mode NrtQLTask).

#include <cmath>

#include <fmt/ranges.h>

#include "checks/command_ranges.h"
#include "logging/logger.h"
#include "reply/error_codes.h"
#include "reply/json_read.h"
#include "robot/robot_api_common.h"
#include "tanduSDK/robot.h"

namespace qorvex {

using namespace internal::error_codes;

namespace {

using internal::makeError;
namespace api = internal::api;
using internal::json::member;

// The controller's commands that act on the loaded project.
struct ProjectCommand {
    // Name of the public call, used in log lines and errors.
    const char* method;
    // Command sent to the controller. It need not resemble the method name: pauseProject sends
    // "project.stop".
    const char* key;
};
constexpr ProjectCommand kPpToMain{"ppToMain", "project.pp.main"};
constexpr ProjectCommand kRunProject{"runProject", "project.start"};
constexpr ProjectCommand kPauseProject{"pauseProject", "project.stop"};

// 262 with its error line when there is no task controller.
bool needTaskControl(const BaseRobot::Impl& impl, const char* method, std::error_code& ec) {
    // Leaves ec alone when there is a task controller, so the caller must not read a result from
    // it at this point.
    if (impl.taskControl_) return true;
    // Set before the log line because that line prints ec.
    ec = makeError(kMotionControlModeError);
    impl.logError("{} control mode error {} ({})", method, impl.motionControlMode_.load(), ec);
    return false;
}

// Shared body of the three calls that take no arguments. The debug line comes before the mode
// check, so a refused call is traced too; the closing info line appears only when the command was
// sent, whatever its outcome.
void projectCommand(const BaseRobot::Impl& impl, const ProjectCommand& command, std::error_code& ec) {
    impl.logDebug("{}", command.method);
    if (!needTaskControl(impl, command.method, ec)) return;
    impl.commandCode(command.key, Json::Value(), ec, kResponseUnresolved);
    impl.logInfo("{} end ({})", command.method, ec);
}

}  // namespace

std::vector<QLProjectInfo> BaseRobot::projectsInfo(std::error_code& ec) {
    Json::Value reply;
    impl_->query("project.list", reply, ec);
    if (ec) return {};
    // A bare code or an object is not a project list. It is reported as an error, so that it
    // cannot pass for a controller without projects.
    if (!reply.isArray()) {
        ec = makeError(kProtocolMismatch);
        return {};
    }
    std::vector<QLProjectInfo> projects;
    for (const Json::Value& element : reply) {
        const std::string name = internal::json::text(member(element, "name"));
        // An entry without a usable name is skipped and the rest of the list is kept. loadProject
        // would refuse an empty name anyway.
        if (name.empty()) continue;
        QLProjectInfo info(name);
        const Json::Value& tasks = member(element, "tasks");
        // A project whose "tasks" is missing or not an array is still listed, with an empty task
        // list. Elements that are not strings are dropped one by one.
        if (tasks.isArray()) {
            for (const Json::Value& task : tasks) {
                if (task.isString()) info.taskList.push_back(task.asString());
            }
        }
        projects.push_back(std::move(info));
    }
    return projects;
}

void BaseRobot::loadProject(const std::string& name, const std::vector<std::string>& tasks, std::error_code& ec) {
    impl_->logDebug("loadProject {}, {}", name, tasks);
    // The mode is checked before the arguments, so an empty name without a task controller reports
    // the mode error.
    if (!needTaskControl(*impl_, "loadProject", ec)) return;
    // Both parts are required: an empty task list is refused and is not taken to mean all tasks.
    if (name.empty() || tasks.empty()) {
        ec = makeError(kArgumentInvalid);
        impl_->logError("loadProject name or task list is empty ({})", ec);
        return;
    }
    Json::Value data(Json::objectValue);
    data["name"] = name;
    Json::Value& taskList = data["tasks"] = Json::Value(Json::arrayValue);
    for (const std::string& task : tasks) taskList.append(task);
    impl_->commandCode("project.load", data, ec, kResponseUnresolved);
    impl_->logInfo("loadProject end, name: {}, tasks: {} ({})", name, tasks, ec);
}

void BaseRobot::ppToMain(std::error_code& ec) { projectCommand(*impl_, kPpToMain, ec); }

void BaseRobot::runProject(std::error_code& ec) { projectCommand(*impl_, kRunProject, ec); }

void BaseRobot::pauseProject(std::error_code& ec) { projectCommand(*impl_, kPauseProject, ec); }

void BaseRobot::setProjectRunningOpt(double rate, bool loop, std::error_code& ec) {
    impl_->logDebug("setProjectRunningOpt {}, {}", rate, loop);
    // Tested before the range so that NaN and the infinities are reported as an invalid argument,
    // while a finite rate outside kRunRate is reported as exceeding the limit.
    if (!std::isfinite(rate)) {
        return impl_->refuse("setProjectRunningOpt", "rate", fmt::format("{} not finite", rate), kArgumentInvalid, ec);
    }
    if (!internal::within(rate, internal::kRunRate)) {
        // This refusal passes its complete log line itself, with the error already formatted into
        // it.
        return impl_->refuseWithOwnLine(
            spdlog::level::err,
            fmt::format("setProjectRunningOpt {} over-range ({})", rate, makeError(kParameterExceedLimit)),
            kParameterExceedLimit, ec);
    }
    Json::Value data(Json::objectValue);
    data["override"] = rate;
    data["loop_mode"] = loop;
    impl_->connection_.service()->set("project.run_param", data, ec);
    // The rate is sent as given but logged times 100: 0.5 goes out as 0.5 and appears as 50.
    impl_->logInfo("setProjectRunningOpt end, rate: {}, loop: {} ({})", rate * 100, loop, ec);
}

std::string BaseRobot::importProject(std::string path, bool overwrite, std::error_code& ec, unsigned long maxSize) {
    // Clears whatever code the caller's ec still held before the checks below set their own.
    ec = makeError(kSuccess);
    if (!internal::file_exists(path)) {
        ec = makeError(kFilePathMissing);
        return {};
    }
    // The suffix is looked for in the file name alone, so a directory called "a.zip" in the path
    // does not count.
    const std::string fileName = internal::api::getFileName(path);
    const auto zip = fileName.find(".zip");
    if (zip == std::string::npos) {
        ec = makeError(kNotZipFile);
        return {};
    }
    Json::Value params(Json::objectValue);
    // Cuts the name at the first ".zip": "demo.zip" is sent as "demo". The search is
    // case-sensitive, so "demo.ZIP" has already been refused.
    params["file_name"] = fileName.substr(0, zip);
    params["overwrite"] = overwrite;
    params["function"] = "import_project";
    Json::Value reply;
    // Sends the file from the original path; maxSize is handed on and not tested here.
    impl_->connection_.service()->sendFile(path, maxSize, params, reply, ec);
    if (ec) return {};
    // The name is what the caller loads the project by: a reply without one
    // reports no stored project, whatever else it holds.
    const Json::Value& name = member(member(reply, "data"), "project_name");
    // isString() has to come first, because asString() throws when the value is an object or an
    // array.
    if (!name.isString() || name.asString().empty()) {
        ec = makeError(kResponseUnresolved);
        return {};
    }
    // Returns the name from the reply, not the one derived from the file, so callers should use
    // this result for loadProject.
    return name.asString();
}

void BaseRobot::removeProject(std::string name, std::error_code& ec, bool removeAll) {
    Json::Value data(Json::objectValue);
    // The name is sent even when removeAll is true; this call checks neither of them.
    data["name"] = name;
    data["remove_all"] = removeAll;
    Json::Value reply;
    impl_->command("ix.sdk.remove_project", data, reply, ec);
    // A refusal must not pass for success: a negative code is reported. The
    // controller may answer success with any value from 0 up.
    internal::applyReplyCode(reply, ec, kSuccess, internal::PositiveReply::isSuccess);
}

}  // namespace qorvex
