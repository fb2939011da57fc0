#include "platform/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"

namespace zendra::platform {
namespace {

struct SplitCase {
    const char* line;  // UTF-8, for readable tables
    std::vector<std::string> parts;
};

std::vector<std::string> split_utf8(const char* line) {
    std::vector<std::string> parts;
    for (const auto& part : split_command_line(utf8_to_utf16(line))) {
        parts.push_back(utf16_to_utf8(part));
    }
    return parts;
}

class SplitCommandLine : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLine, GivesProgramAndArguments) {
    EXPECT_THAT(split_utf8(GetParam().line), ::testing::ElementsAreArray(GetParam().parts))
        << "line: " << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    ServiceLines, SplitCommandLine,
    ::testing::Values(
        SplitCase{"", {}},
        SplitCase{"edge2.exe -r -a static:10.150.3.7 -c games -k 0123abcd -s 255.255.255.0 "
                  "-l 198.51.100.2:1888",
                  {"edge2.exe", "-r", "-a", "static:10.150.3.7", "-c", "games", "-k", "0123abcd",
                   "-s", "255.255.255.0", "-l", "198.51.100.2:1888"}},
        // The adapter switch program: quoted path, two blanks before the word.
        SplitCase{"\"C:\\Program Files\\zendra\\\\nicswitch.exe\"  disableother",
                  {"C:\\Program Files\\zendra\\\\nicswitch.exe", "disableother"}},
        // A network name with a blank splits the edge's arguments, as it would on Windows.
        SplitCase{"edge2.exe -c my games -k x", {"edge2.exe", "-c", "my", "games", "-k", "x"}},
        SplitCase{"edge2.exe -c 游戏网络", {"edge2.exe", "-c", "游戏网络"}}));

INSTANTIATE_TEST_SUITE_P(
    ProgramName, SplitCommandLine,
    ::testing::Values(SplitCase{"prog", {"prog"}}, SplitCase{"\"prog\"", {"prog"}},
                      SplitCase{"\"unclosed prog", {"unclosed prog"}},
                      // No escapes in the program's path: a backslash before the quote stays.
                      SplitCase{"\"C:\\dir\\\" arg", {"C:\\dir\\", "arg"}},
                      // Unquoted, a quote is part of the name; quoted, the name ends at the quote.
                      SplitCase{"a\"b c", {"a\"b", "c"}},
                      SplitCase{"\"a b\"c d", {"a b", "c", "d"}},
                      // A leading blank names an empty program.
                      SplitCase{" prog a", {"", "prog", "a"}},
                      SplitCase{"prog\t\targ\t", {"prog", "arg"}}, SplitCase{"prog   ", {"prog"}}));

INSTANTIATE_TEST_SUITE_P(
    QuotesAndBackslashes, SplitCommandLine,
    ::testing::Values(
        SplitCase{"p \"a b c\" d e", {"p", "a b c", "d", "e"}},
        SplitCase{"p \"ab\\\"c\" \"\\\\\" d", {"p", "ab\"c", "\\", "d"}},
        SplitCase{"p a\\\\\\b d\"e f\"g h", {"p", "a\\\\\\b", "de fg", "h"}},
        SplitCase{"p a\\\\\\\"b c d", {"p", "a\\\"b", "c", "d"}},
        SplitCase{"p a\\\\\\\\\"b c\" d e", {"p", "a\\\\b c", "d", "e"}},
        // A quote right after a closing quote is literal and the quoted part stays closed.
        SplitCase{"p a\"b\"\" c d", {"p", "ab\"", "c", "d"}}, SplitCase{"p \"\"\"\"", {"p", "\""}},
        SplitCase{"p \"\"\"a b\"", {"p", "\"a", "b"}}, SplitCase{"p \"\"", {"p", ""}},
        SplitCase{"p \"\" x", {"p", "", "x"}},
        SplitCase{"p \"open to the end", {"p", "open to the end"}},
        SplitCase{"p a\\b\\\\ c\\", {"p", "a\\b\\\\", "c\\"}},
        SplitCase{"p \\\\\\\"", {"p", "\\\""}}, SplitCase{"p x\"\tin\"y", {"p", "x\tiny"}}));

// Whatever an argument holds, the split gives it back whole from its quoted form; one with
// nothing to protect goes into the line as it is.
TEST(QuoteArgument, SplitGivesEveryArgumentBackWhole) {
    const std::vector<std::u16string> arguments = {u"static:10.150.3.7",
                                                   u"",
                                                   u"two words",
                                                   u"tab\there",
                                                   u"say \"hi\"",
                                                   u"trailing\\",
                                                   u"C:\\Program Files\\",
                                                   u"\\\"",
                                                   u"a\\\\\"b",
                                                   u"\"",
                                                   u"\"\"",
                                                   u"游戏 网络",
                                                   u"-f -m x"};
    std::u16string line = u"prog";
    for (const auto& argument : arguments) line += u" " + quote_argument(argument);
    std::vector<std::u16string> expected = {u"prog"};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(split_command_line(line), expected) << utf16_to_utf8(line);
    EXPECT_EQ(quote_argument(u"static:10.150.3.7"), u"static:10.150.3.7");
    EXPECT_EQ(quote_argument(u"trailing\\"), u"trailing\\");
    EXPECT_EQ(quote_argument(u""), u"\"\"");
}

}  // namespace
}  // namespace zendra::platform
