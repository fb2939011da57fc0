/*
 * Checks the text-to-integer conversions against tables of texts and expected values. Each case
 * goes through both the optional-returning form and the throwing form, so the two must accept and
 * reject exactly the same texts; for 32 bits the error message is fixed as well.
 */
#include "common/convert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/errors.h"
#include "common/text.h"

namespace zendra {
namespace {

// One 32-bit case. The text is a u16string so that embedded zero characters and non-ASCII digits
// can be tested.
struct IntCase {
    std::u16string text;
    std::optional<std::int32_t> value;  // nullopt: must fail
};

// Hexadecimal texts are read as bit patterns and then as signed values, so "$FFFFFFFF" is -1 and a
// leading minus negates that: "-$FFFFFFFF" gives 1, and "-$80000000" stays INT32_MIN because its
// negation wraps back.
const IntCase int_cases[] = {
    // Plain decimal, blanks before, sign.
    {u"0", 0},
    {u"7", 7},
    {u"   42", 42},
    {u"+5", 5},
    {u"-5", -5},
    {u" -0", 0},
    // Leading zeros stay decimal.
    {u"010", 10},
    {u"0009", 9},
    {u"-0000000000000000002147483648", INT32_MIN},
    // The signed 32-bit range.
    {u"2147483647", INT32_MAX},
    {u"-2147483648", INT32_MIN},
    {u"2147483648", std::nullopt},
    {u"-2147483649", std::nullopt},
    {u"99999999999999999999999", std::nullopt},
    // Hexadecimal with each prefix; the top bit makes it negative.
    {u"$10", 16},
    {u"x1f", 31},
    {u"X1F", 31},
    {u"0x01", 1},
    {u"0XaB", 171},
    {u"$FFFFFFFF", -1},
    {u"$80000000", INT32_MIN},
    {u"$7FFFFFFF", INT32_MAX},
    {u"$000000000000FF", 255},
    {u"$100000000", std::nullopt},
    {u"-$10", -16},
    {u"-$FFFFFFFF", 1},
    {u"-$80000000", INT32_MIN},
    {u"+0x10", 16},
    {u"  $1", 1},
    // Nothing, or not only a number.
    {u"", std::nullopt},
    {u"   ", std::nullopt},
    {u"+", std::nullopt},
    {u"-", std::nullopt},
    {u"$", std::nullopt},
    {u"0x", std::nullopt},
    {u"x", std::nullopt},
    {u"-x", std::nullopt},
    {u"1 ", std::nullopt},
    {u"1x", std::nullopt},
    {u"12a", std::nullopt},
    {u"$1G", std::nullopt},
    {u"- 5", std::nullopt},
    {u"+-5", std::nullopt},
    {u"--5", std::nullopt},
    {u"$-5", std::nullopt},
    {u"0x0x1", std::nullopt},
    {u"00x1", std::nullopt},
    {u"1.0", std::nullopt},
    // Only the blank is skipped, and only at the start.
    {u"\t1", std::nullopt},
    {u"\n1", std::nullopt},
    {u"1\n", std::nullopt},
    {std::u16string(u"1\0", 2), std::nullopt},
    // Full-width digits are not digits.
    {u"\uFF11", std::nullopt},
};

TEST(Convert, StrToIntFollowsTheIntegerRules) {
    for (const IntCase& c : int_cases) {
        // The trace is converted to UTF-8 so that a failing case prints its text in the test
        // output.
        SCOPED_TRACE(utf16_to_utf8(c.text));
        EXPECT_EQ(try_str_to_int(c.text), c.value);
        if (c.value) {
            EXPECT_EQ(str_to_int(c.text), *c.value);
        } else {
            // A failure must be a ConvertError whose message quotes the whole input, blanks
            // included; any other exception escapes the loop and fails the test.
            try {
                str_to_int(c.text);
                ADD_FAILURE() << "no conversion error";
            } catch (const ConvertError& e) {
                EXPECT_EQ(e.message(), u"'" + c.text + u"' is not a valid integer value");
            }
        }
    }
}

struct Int64Case {
    std::u16string text;
    std::optional<std::int64_t> value;
};

// The same prefixes and sign rules over 64 bits. "$FFFFFFFF" is now positive, because only a set
// top bit of the 64 makes a hexadecimal value negative.
const Int64Case int64_cases[] = {
    {u"4294967295", 4294967295LL},
    {u"4294967296", 4294967296LL},
    {u"-1", -1},
    {u"0042", 42},
    {u"9223372036854775807", INT64_MAX},
    {u"-9223372036854775808", INT64_MIN},
    {u"9223372036854775808", std::nullopt},
    {u"-9223372036854775809", std::nullopt},
    {u"$FFFFFFFF", 4294967295LL},
    {u"$FFFFFFFFFFFFFFFF", -1},
    {u"0x8000000000000000", INT64_MIN},
    {u"$10000000000000000", std::nullopt},
    {u"-$1", -1},
    {u"", std::nullopt},
    {u"word", std::nullopt},
    {u"1 ", std::nullopt},
};

TEST(Convert, StrToInt64UsesTheSameRulesIn64Bits) {
    for (const Int64Case& c : int64_cases) {
        SCOPED_TRACE(utf16_to_utf8(c.text));
        EXPECT_EQ(try_str_to_int64(c.text), c.value);
        if (c.value) {
            EXPECT_EQ(str_to_int64(c.text), *c.value);
        } else {
            // Only the exception type is checked here, not its message.
            EXPECT_THROW(str_to_int64(c.text), ConvertError);
        }
    }
}

}  // namespace
}  // namespace zendra
