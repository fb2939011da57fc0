/*
 * Builds the fixed message texts of the exception types; Exception keeps the UTF-16 message and
 * hands a UTF-8 copy to std::runtime_error, so what() carries the same text.
 */
#include "common/errors.h"

#include "common/text.h"

namespace zendra {

Exception::Exception(std::u16string message)
    : std::runtime_error(utf16_to_utf8(message)), message_(std::move(message)) {}

ConvertError::ConvertError(std::u16string_view rejected)
    : Exception(u"'" + std::u16string(rejected) + u"' is not a valid integer value") {}

OSError::OSError(int code, std::u16string message) : Exception(std::move(message)), code_(code) {}

OSError system_call_error(std::uint32_t code, std::u16string_view system_text) {
    // Strips every trailing character up to U+0020 and every trailing period: "Not found.\r\n"
    // ends as "Not found".
    while (!system_text.empty() && (system_text.back() <= u' ' || system_text.back() == u'.'))
        system_text.remove_suffix(1);
    // Wraps modulo 2^32: code 0x80004005 shows as -2147467259.
    const auto shown = static_cast<std::int32_t>(code);
    return OSError(
        shown, u"System Error.  Code: " + to_u16(shown) + u".\r\n" + std::u16string(system_text));
}

ListIndexError::ListIndexError(long long index)
    : Exception(u"List index out of bounds (" + to_u16(static_cast<std::int64_t>(index)) + u")") {}

}  // namespace zendra
