// Keys of the command channel itself: the announcement of a file upload and
// the project import that follows it.

#include <algorithm>

#include "sim/server/sim_controller.h"
#include "sim/subsystems/file_transfer.h"
#include "sim/subsystems/robot_api_sim.h"
#include "sim/subsystems/subsystems.h"

namespace tandu::sim {

void installChannelHandlers(SimController& sim) {
    sim.handle("ix.sdk.transferInit", [](HandlerContext& context) {
        return Json::Value(context.sim.extension<FileTransfer>().announce(context.param));
    });
    // Imports the project file received last: answers its name and lists
    // it, once, with no tasks.
    sim.handle("ix.sdk.import_project", [](HandlerContext& context) {
        Json::Value reply(Json::objectValue);
        reply["data"]["f"] = "success";
        const std::vector<ReceivedFile> files = context.sim.receivedFiles();
        const auto project = std::find_if(files.rbegin(), files.rend(),
                                          [](const ReceivedFile& file) { return file.function == "import_project"; });
        if (project == files.rend() || project->name.empty()) return reply;
        const std::string name = project->name;
        reply["data"]["project_name"] = name;
        context.sim.extension<RobotApiState>().change([&](RobotApiValues& v) {
            for (const Json::Value& listed : v.projects) {
                if (listed.isObject() && listed["name"] == name) return;
            }
            Json::Value entry(Json::objectValue);
            entry["name"] = name;
            entry["tasks"] = Json::Value(Json::arrayValue);
            v.projects.append(entry);
        });
        return reply;
    });
}

}  // namespace tandu::sim
