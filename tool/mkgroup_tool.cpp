/*
 * Builds the tool's parts in member order, each object before the ones that refer to it: the
 * success window follows the main window, and the two forms come last.
 */
#include "tool/mkgroup_tool.h"

namespace zendra {

MkgroupTool::MkgroupTool(int& argc, char** argv, std::unique_ptr<platform::HttpClient> http)
    : application(platform::make_tool_application(argc, argv)),
      window(platform::make_mkgroup_window()),
      success_window(platform::make_success_window(*window)),
      clipboard(platform::make_clipboard(*success_window)),
      adapters(platform::make_adapter_query()),
      addokfrm(*success_window, *clipboard),
      mkgroupfrm(*window, addokfrm, *application, std::move(http), *adapters, random) {}

}  // namespace zendra
