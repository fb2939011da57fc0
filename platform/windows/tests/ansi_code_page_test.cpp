// Texts in the system's ANSI code page. Run twice: under wine's default code page (1252)
// and under the Chinese one (936), each checking the cases of the code page it finds.
#include "platform/ansi_code_page.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace zendra::platform {
namespace {

struct Case {
    UINT code_page;
    std::u16string text;
    std::string bytes;
};

const Case cases[] = {
    {1252, u"plain ASCII", "plain ASCII"},
    {1252, u"caf\u00e9 \u00ff", "caf\xe9 \xff"},
    {936, u"plain ASCII", "plain ASCII"},
    {936, u"\u7f51\u7edc games", "\xcd\xf8\xc2\xe7 games"},
};

TEST(AnsiCodePage, TextsOfTheCodePageGoBothWays) {
    int checked = 0;
    for (const Case& c : cases) {
        if (c.code_page != GetACP()) continue;
        ++checked;
        EXPECT_EQ(to_ansi(c.text), c.bytes);
        EXPECT_EQ(from_ansi(c.bytes), c.text);
    }
    EXPECT_GT(checked, 0) << "no cases for code page " << GetACP();
}

TEST(AnsiCodePage, CharactersOutsideTheCodePageBecomeItsDefaultCharacter) {
    // Thai is in neither code page.
    EXPECT_EQ(to_ansi(u"a\u0e01b"), "a?b");
    EXPECT_EQ(to_ansi(u""), "");
}

TEST(AnsiCodePage, BytesThatAreNoCharacterBecomeReplacementCharacters) {
    if (GetACP() != 936) GTEST_SKIP() << "every byte is a character of code page " << GetACP();
    // A lead byte at the end, and one followed by a byte that cannot follow it.
    EXPECT_EQ(from_ansi("a\x81"), u"a\uFFFD");
    EXPECT_EQ(from_ansi("\xcd\xf8\x81\x20z"), u"\u7f51\uFFFD z");
    EXPECT_EQ(from_ansi(""), u"");
}

}  // namespace
}  // namespace zendra::platform
