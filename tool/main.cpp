// mkgroup: the network creation tool.
#include "platform/http_client.h"
#include "tool/mkgroup_program.h"
#include "tool/mkgroup_tool.h"

// The HTTP client is moved into the tool, and the creation window keeps it for the whole run.
int main(int argc, char** argv) {
    using namespace zendra;
    MkgroupTool tool(argc, argv, platform::make_http_client());
    return run_mkgroup(*tool.application, *tool.window, tool.mkgroupfrm);
}
