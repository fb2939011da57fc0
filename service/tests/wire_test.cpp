/*
 * Checks the helpers of service/wire.h against fixed cases. A parameterized table feeds
 * split_fields texts with blanks, quotes, doubled quotes, trailing and doubled delimiters and
 * embedded NULs, each paired with the fields it must give. Plain tests cover the UTF-16LE byte
 * conversions in both directions and the keep-alive payload.
 */
#include "service/wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zendra {
namespace {

using Fields = std::vector<std::u16string>;

struct SplitCase {
    std::u16string text;
    Fields fields;
};

class SplitFields : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitFields, GivesTheFieldsOfTheDelimitedText) {
    EXPECT_EQ(split_fields(GetParam().text), GetParam().fields);
}

// Some cases state the rules directly. "command|getstatus| " gives two fields because a blank
// follows the last '|', while "|" gives two empty ones. "\"ab\"cd|e" gives three, since a closing
// quote ends a field even without a delimiter. Anything after a NUL code unit is dropped. Tests
// are named by case index.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitFields,
    ::testing::Values(
        SplitCase{u"command|getstatus", {u"command", u"getstatus"}}, SplitCase{u"", {}},
        SplitCase{u" \t\r\n ", {}},
        SplitCase{u"  command | getstatus \r\n", {u"command", u"getstatus"}},
        SplitCase{u"\"command\"|\"getstatus\"", {u"command", u"getstatus"}},
        SplitCase{u"command|getstatus|", {u"command", u"getstatus", u""}},
        SplitCase{u"command|getstatus| ", {u"command", u"getstatus"}},
        SplitCase{u"a||b", {u"a", u"", u"b"}}, SplitCase{u"|", {u"", u""}},
        SplitCase{u"get status", {u"get", u"status"}},
        SplitCase{u"\"get status\"", {u"get status"}},
        SplitCase{u"\"say \"\"hi\"\"\"|x", {u"say \"hi\"", u"x"}},
        SplitCase{u"\"open quote|x", {u"open quote|x"}},
        SplitCase{u"\"ab\"cd|e", {u"ab", u"cd", u"e"}}, SplitCase{u"a\"b|c", {u"a\"b", u"c"}},
        SplitCase{std::u16string(u"command|getstatus\0junk|x", 24), {u"command", u"getstatus"}},
        SplitCase{std::u16string(u"command|getstatus|\0", 19), {u"command", u"getstatus", u""}},
        SplitCase{std::u16string(u"\0command", 8), {}},
        SplitCase{u"\uFEFFcommand|getstatus", {u"\uFEFFcommand", u"getstatus"}}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(Utf16le, EachCodeUnitBecomesTwoBytesLowFirst) {
    // 's' is 0x73 with high byte 0, and U+4E2D splits into 0x2D and then 0x4E.
    EXPECT_EQ(utf16le_bytes(u"s\u4E2D"), (std::vector<std::uint8_t>{0x73, 0x00, 0x2D, 0x4E}));
    EXPECT_TRUE(utf16le_bytes(u"").empty());
}

TEST(Utf16le, OddLastByteIsIgnoredAndNothingElseInterpreted) {
    EXPECT_EQ(utf16le_text({0x61, 0x00, 0x62}), u"a");
    EXPECT_EQ(utf16le_text({0xFF, 0xFE, 0x00, 0x00, 0x41, 0x00}), std::u16string(u"\uFEFF\0A", 3));
    EXPECT_EQ(utf16le_text({0x7A}), u"");
}

TEST(KeepalivePayload, IsOneByteACharacterWithQuestionMarksBeyondAscii) {
    struct Case {
        std::u16string sess_id;
        std::string payload;
    };
    for (const Case& c : {Case{u"ab\u00e9\u4e2d\U0001F600c", "ab????c"}, Case{u"", ""},
                          Case{u"\u007f\u0080", "\x7f?"}}) {
        const auto bytes = keepalive_payload(c.sess_id);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.payload);
    }
}

}  // namespace
}  // namespace zendra
