/*
 * Checks how a system error code and the system's text become an OSError. The code is carried as a
 * signed 32-bit value, and the message is a fixed prefix holding that code, followed by the text
 * with trailing blanks, periods and line breaks removed.
 */
#include "common/errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zendra {
namespace {

TEST(SystemCallError, CodeSignedThenTheSystemsTextWithoutItsTrailingBlanksAndPeriods) {
    struct Case {
        std::uint32_t code;
        std::u16string system_text;
        int carried;
        std::u16string shown;
    };
    const Case cases[] = {
        {5, u"Access is denied. \r\n", 5, u"System Error.  Code: 5.\r\nAccess is denied"},
        {1400, u"Invalid window handle...\t", 1400,
         u"System Error.  Code: 1400.\r\nInvalid window handle"},
        // Only the end is trimmed.
        {2, u" A. B ", 2, u"System Error.  Code: 2.\r\n A. B"},
        {111, u". \r\n", 111, u"System Error.  Code: 111.\r\n"},
        {0x80070005u, u"Access is denied.", -2147024891,
         u"System Error.  Code: -2147024891.\r\nAccess is denied"},
    };
    for (const Case& c : cases) {
        const OSError error = system_call_error(c.code, c.system_text);
        // The carried code is the unsigned code read as signed, so 0x80070005 becomes -2147024891.
        EXPECT_EQ(error.code(), c.carried);
        EXPECT_EQ(error.message(), c.shown);
    }
}

}  // namespace
}  // namespace zendra
