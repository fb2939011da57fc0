/*
 * Gives an error code the system's text, or its number when the system has none.
 */
#include "platform/windows/system_error.h"

#include <cstdint>

#include "common/text.h"
#include "platform/data_folder.h"

namespace zendra::platform::windows {

std::u16string error_text_or_number(DWORD code) {
    std::u16string text = system_error_text(static_cast<int>(code));
    // An unknown code N reads "Error N", never empty.
    if (text.empty()) text = u"Error " + to_u16(static_cast<std::uint32_t>(code));
    return text;
}

}  // namespace zendra::platform::windows
