#include "robot_holder.h"

#include <thread>

namespace pythonBind {

void deleteOnOwnThread(void (*deleteRobot)(void*), void* robot) {
    std::thread([deleteRobot, robot] { deleteRobot(robot); }).detach();
}

}  // namespace pythonBind
