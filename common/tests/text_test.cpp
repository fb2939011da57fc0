/*
 * Checks the hand-written UTF-8 and UTF-16 conversions, trim, lower_ascii and the ConvertError
 * message against fixed expected texts, including the replacement of ill-formed input.
 */
#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/text.h"

namespace zendra {
namespace {

TEST(Text, Utf8RoundTripKeepsChineseAndAstralCharacters) {
    const std::string utf8 = "\xE7\xBD\x91\xE7\xBB\x9C net \xF0\x9F\x98\x80";  // 网络 net 😀
    std::u16string u = utf8_to_utf16(utf8);
    EXPECT_EQ(u, u"\u7F51\u7EDC net \U0001F600");
    EXPECT_EQ(utf16_to_utf8(u), utf8);
}

// Each rejected lead byte uses up only itself, so a cut-short or overlong sequence gives one
// U+FFFD per byte: 0xC0 never starts a sequence, and 0xAF alone is a stray continuation byte.
TEST(Text, IllFormedUtf8BecomesReplacementCharacters) {
    EXPECT_EQ(utf8_to_utf16("a\xFF"
                            "b"),
              u"a\uFFFDb");
    EXPECT_EQ(utf8_to_utf16("\xE7\xBD"), u"\uFFFD\uFFFD");  // cut short
    EXPECT_EQ(utf8_to_utf16("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong "/"
    EXPECT_EQ(utf16_to_utf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Text, TrimAndLowerTouchOnlyWhatTheyMust) {
    EXPECT_EQ(trim(u" \t\r\nAb c\x01 "), u"Ab c");
    // 0x1F is also trimmed, because every code unit up to 32 counts as blank.
    EXPECT_EQ(trim(u"\x20\x1F"), u"");
    EXPECT_EQ(lower_ascii(u"AbZ\u00C9"), u"abz\u00C9");
}

TEST(Text, ConvertErrorMessage) {
    EXPECT_EQ(ConvertError(u"x1").message(), u"'x1' is not a valid integer value");
}

}  // namespace
}  // namespace zendra
