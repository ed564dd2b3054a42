/*
 * Answers the tool's path, a macro fixed when the project is built.
 */
#include "platform/DiskImageTool.h"

namespace platform {

const char* DiskImageTool::path() {
    return OSTREL_DISK_IMAGE_TOOL_PATH;
}

}  // namespace platform
