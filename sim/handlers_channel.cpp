// Keys of the command channel itself: the announcement of a file upload and
// the project import that follows it.

#include "sim/file_transfer.h"
#include "sim/sim_controller.h"
#include "sim/subsystems.h"

namespace tandu::sim {

void installChannelHandlers(SimController& sim) {
    sim.handle("ix.sdk.transferInit", [](HandlerContext& context) {
        return Json::Value(context.sim.extension<FileTransfer>().announce(context.param));
    });
    // Stores the project under the name of the archive received last.
    sim.handle("ix.sdk.import_project", [](HandlerContext& context) {
        Json::Value reply(Json::objectValue);
        reply["data"]["f"] = "success";
        const std::vector<ReceivedFile> files = context.sim.receivedFiles();
        if (!files.empty()) reply["data"]["project_name"] = files.back().name;
        return reply;
    });
}

}  // namespace tandu::sim
