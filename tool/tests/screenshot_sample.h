// The sample the documentation's pictures of the tool's windows show, the same on every
// system: a filled-in creation window, shown, and the success window's fields.
#pragma once

#include "tool/mkgroup_tool.h"

namespace zendra {

inline void show_screenshot_sample(MkgroupTool& tool) {
    tool.mkgroupfrm.FormCreate();
    tool.window->set_text(platform::MkgroupField::Edit1, u"myhome");
    tool.window->set_text(platform::MkgroupField::Edit2, u"secret123");
    tool.window->set_text(platform::MkgroupField::Edit3, u"me@example.com");
    tool.window->set_text(platform::MkgroupField::Edit4, u"admin456");
    tool.window->show();

    tool.addokfrm.set_Edit1(u"myhome");
    tool.addokfrm.set_Edit2(u"secret123");
    tool.addokfrm.set_Memo1(invitation_text(u"myhome", u"secret123"));
}

}  // namespace zendra
