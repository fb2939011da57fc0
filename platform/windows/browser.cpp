// The user agent of the system's browser control: urlmon gives the text the control sends.
#include "platform/browser.h"

#include <windows.h>
#include <urlmon.h>

#include <string>

namespace zendra::platform {

std::u16string browser_user_agent() {
    char text[1024] = {};
    DWORD size = sizeof text;
    if (ObtainUserAgentString(0, text, &size) != S_OK) return {};
    // The text is ASCII; its length is up to the first zero.
    const std::string agent(text, strnlen(text, sizeof text));
    return std::u16string(agent.begin(), agent.end());
}

}  // namespace zendra::platform
