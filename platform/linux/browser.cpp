#include "platform/browser.h"

namespace zendra::platform {

// Linux has no system browser control whose user agent a program could ask for; the
// request then carries ";" alone as its user agent.
std::u16string browser_user_agent() { return {}; }

}  // namespace zendra::platform
