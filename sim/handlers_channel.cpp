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
    sim.handle("ix.sdk.import_project", [](HandlerContext&) {
        Json::Value reply(Json::objectValue);
        reply["data"]["f"] = "success";
        return reply;
    });
}

}  // namespace tandu::sim
