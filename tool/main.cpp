// mkgroup: the network creation tool.
#include "platform/adapters.h"
#include "platform/http_client.h"
#include "platform/tool_ui.h"
#include "tool/mkgroupUnit.h"
#include "tool/mkgroup_program.h"
#include "tool/mkgroupsuccess.h"
#include "tool/random_generator.h"

int main(int argc, char** argv) {
    using namespace zendra;
    const auto application = platform::make_tool_application(argc, argv);
    const auto window = platform::make_mkgroup_window();
    const auto success_window = platform::make_success_window();
    const auto clipboard = platform::make_clipboard();
    const auto adapters = platform::make_adapter_query();
    ClockSeededRandom random;

    Taddokfrm addokfrm(*success_window, *clipboard);
    Tmkgroupfrm mkgroupfrm(*window, addokfrm, *application, platform::make_http_client(), *adapters, random);
    return run_mkgroup(*application, *window, mkgroupfrm);
}
