// Linux has no NetBIOS name of its own; the name a Windows computer would get from the same
// host name is its first label, cut to 15 characters and in capitals.
#include "platform/computer_name.h"

#include <unistd.h>

#include <climits>
#include <string_view>

#include "common/text.h"

namespace zendra::platform {

std::u16string computer_name() {
    // Room for the longest name and its NUL: with less, glibc refuses a name of the full
    // length instead of cutting it.
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host) != 0) return {};
    std::string_view name(host);
    name = name.substr(0, name.find('.'));
    std::u16string out = utf8_to_utf16(name).substr(0, 15);
    for (char16_t& c : out)
        if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
    return out;
}

}  // namespace zendra::platform
