// The tool put together: the system's application object, its two windows, the clipboard
// and the adapter list, with the two forms on them. The program and the programs that take
// the documentation's pictures build it the same way.
#pragma once

#include <memory>

#include "platform/adapters.h"
#include "platform/http_client.h"
#include "platform/tool_ui.h"
#include "tool/mkgroupUnit.h"
#include "tool/mkgroupsuccess.h"
#include "tool/random_generator.h"

namespace zendra {

struct MkgroupTool {
    // `http` is the creation window's HTTP component; none where nothing is sent.
    MkgroupTool(int& argc, char** argv, std::unique_ptr<platform::HttpClient> http);
    MkgroupTool(const MkgroupTool&) = delete;
    MkgroupTool& operator=(const MkgroupTool&) = delete;

    const std::unique_ptr<platform::ToolApplication> application;
    const std::unique_ptr<platform::MkgroupWindow> window;
    const std::unique_ptr<platform::SuccessWindow> success_window;
    const std::unique_ptr<platform::Clipboard> clipboard;
    const std::unique_ptr<platform::AdapterQuery> adapters;
    ClockSeededRandom random;
    Taddokfrm addokfrm;
    Tmkgroupfrm mkgroupfrm;
};

}  // namespace zendra
