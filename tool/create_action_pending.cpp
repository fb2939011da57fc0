#include "tool/mkgroupUnit.h"

namespace zendra {

// The create action lives in create_action.cpp, which replaces this file in the build once
// it is complete; until then the button does nothing.
void Tmkgroupfrm::Button1Click() {}

}  // namespace zendra
