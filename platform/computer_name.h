// The computer's name as other computers on the local network know it.
#pragma once

#include <string>

namespace zendra::platform {

// The NetBIOS name: at most 15 characters, in capitals. Empty when the system cannot say.
std::u16string computer_name();

}  // namespace zendra::platform
