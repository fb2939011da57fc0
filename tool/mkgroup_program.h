// The tool's start: the creation window's creation handler, the window shown centred, and
// the event loop until the window is closed or the create action ends the program.
#pragma once

#include "platform/tool_ui.h"
#include "tool/mkgroupUnit.h"

namespace zendra {

// A failure of the creation handler (no adapter snapshot, so no proposal) does not stop the
// tool: the window opens with the address field empty for the user to fill, and the
// failure is shown in a message box once the window is up. Returns the exit code.
int run_mkgroup(platform::ToolApplication& application, platform::MkgroupWindow& window,
                Tmkgroupfrm& mkgroupfrm);

}  // namespace zendra
