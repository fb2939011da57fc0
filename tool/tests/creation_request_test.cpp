/*
 * Checks the pure helpers behind the creation request and its reply: the multipart boundary built
 * from a clock reading, narrowing UTF-16 text to single bytes, quoted-printable encoding with its
 * 70-character soft breaks, the form body and the seven creation fields, the random text
 * generator, and splitting reply bodies into items. As FormBody shows, form_body narrows each
 * field value, encodes it and frames it with the boundary, and creation_reply_items splits the
 * server's answer. A local ScriptedRandom logs each reseed and draw as text, so the tests check
 * the order of calls as well as the result.
 */
#include "tool/creation_request.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "common/text.h"

namespace zendra {
namespace {

// Length is 8 hyphens + six two-digit fields + three millisecond digits = 23. Each field is
// zero-padded and the year keeps only its last two digits; the content type just prefixes the
// boundary.
TEST(FormBoundary, EightHyphensThenMonthDayYearHourMinuteSecondMillisecond) {
    EXPECT_EQ(form_boundary(platform::DateTimeParts{2026, 12, 3, 9, 5, 7, 42}),
              "--------120326090507042");
    EXPECT_EQ(form_boundary(platform::DateTimeParts{2000, 1, 31, 23, 59, 59, 999}),
              "--------013100235959999");
    EXPECT_EQ(form_boundary(platform::DateTimeParts{2026, 12, 3, 0, 0, 0, 0}).size(), 23u);
    EXPECT_EQ(form_content_type("--------120326090507042"),
              "multipart/form-data; boundary=--------120326090507042");
}

// Each UTF-16 code unit below 256 becomes the byte of the same value; every other unit becomes
// '?', one per unit.
TEST(Latin1OrQuestion, UnitsBelow256AreBytesOthersQuestionMarks) {
    EXPECT_EQ(latin1_or_question(u"abc"), "abc");
    EXPECT_EQ(latin1_or_question(u"caf\u00e9\u00ff"), "caf\xE9\xFF");
    EXPECT_EQ(latin1_or_question(u"\u865a\u62df\u7f51"), "???");
    // A character outside the basic plane is two code units, so two question marks.
    EXPECT_EQ(latin1_or_question(u"\U0001F600"), "??");
}

// One quoted-printable case; what labels it in test names and in failure output.
struct QpCase {
    const char* what;
    std::string in;
    std::string out;
};

// gtest prints parameters through this overload, so a failure shows the label rather than the raw
// bytes.
void PrintTo(const QpCase& c, std::ostream* os) { *os << c.what; }

class QuotedPrintable : public testing::TestWithParam<QpCase> {};

TEST_P(QuotedPrintable, EncodesByteForByte) {
    EXPECT_EQ(quoted_printable(GetParam().in), GetParam().out);
}

// Lengths just under and exactly at the encoder's 70-character line limit.
const std::string a69(69, 'a');
const std::string a70(70, 'a');

// The expected outputs fix the rules. Every output ends in CR LF. '=', control bytes, bytes from
// 128 up, a full stop at the start of a line and a blank or tab at the end of the text are escaped
// as =XX. A soft break =CR LF follows once a line holds 70 or more characters, so an escape is
// never split and a line can reach 71 (68 + 3 for =3D). Exactly 70 characters therefore end in a
// soft break followed by an empty final line.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuotedPrintable,
    testing::Values(
        QpCase{"empty", "", "\r\n"}, QpCase{"plain", "abcXYZ019~!", "abcXYZ019~!\r\n"},
        QpCase{"full stop inside", "my.net", "my.net\r\n"},
        QpCase{"leading full stop", ".net", "=2Enet\r\n"},
        QpCase{"equals sign", "pa=ss", "pa=3Dss\r\n"},
        QpCase{"inner blanks stay", "a b\tc", "a b\tc\r\n"},
        QpCase{"trailing blank", "pass ", "pass=20\r\n"},
        QpCase{"trailing tab", "pass\t", "pass=09\r\n"}, QpCase{"blank alone", " ", "=20\r\n"},
        QpCase{"line breaks and controls", "a\r\nb\x01", "a=0D=0Ab=01\r\n"},
        QpCase{"high bytes", "caf\xE9\xFF", "caf=E9=FF\r\n"},
        QpCase{"question marks of Chinese", "???", "???\r\n"},
        QpCase{"69 characters", a69, a69 + "\r\n"}, QpCase{"70 characters", a70, a70 + "=\r\n\r\n"},
        QpCase{"71 characters", a70 + "b", a70 + "=\r\nb\r\n"},
        QpCase{"full stop after a soft break", a70 + ".x", a70 + "=\r\n=2Ex\r\n"},
        QpCase{"escape crossing 70", std::string(68, 'a') + "=b",
               std::string(68, 'a') + "=3D=\r\nb\r\n"},
        QpCase{"escape ending at 69", std::string(66, 'a') + "=b",
               std::string(66, 'a') + "=3Db=\r\n\r\n"},
        QpCase{"two soft breaks", std::string(141, 'a'), a70 + "=\r\n" + a70 + "=\r\na\r\n"}),
    [](const testing::TestParamInfo<QpCase>& info) {
        // Parameter names may hold only letters, digits and underscores, so every other character
        // of the label becomes '_'.
        std::string name = info.param.what;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

TEST(FormBody, PartsInOrderEmptyValuesAndClosingDelimiter) {
    const std::string boundary = "--------120326090507042";
    const std::string body = form_body(boundary, {{"netname", u".\u7f51\u7f51 x"}, {"email", u""}});
    const std::string expected =
        "----------120326090507042\r\n"
        "Content-Disposition: form-data; name=\"netname\"\r\n"
        "Content-Type: text/plain\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n"
        "\r\n"
        "=2E?? x\r\n"
        "----------120326090507042\r\n"
        "Content-Disposition: form-data; name=\"email\"\r\n"
        "Content-Type: text/plain\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n"
        "\r\n"
        "\r\n"
        "----------120326090507042--\r\n";
    EXPECT_EQ(body, expected);
}

TEST(FormBody, NoFieldsIsTheClosingDelimiterAlone) {
    // Without fields only the closing delimiter remains.
    EXPECT_EQ(form_body("--------x", {}), "----------x--\r\n");
}

TEST(CreationFields, SevenFieldsInTheServersOrder) {
    // Values pass through unchanged; creation_fields fixes only the names and their order.
    const auto fields = creation_fields({u"n", u"p", u"e", u"m", u"i", u"k", u"a"});
    const std::vector<std::string> names = {"netname", "passwd",  "email",  "mngpasswd",
                                            "ip",      "netmask", "authkey"};
    const std::vector<std::u16string> values = {u"n", u"p", u"e", u"m", u"i", u"k", u"a"};
    ASSERT_EQ(fields.size(), names.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].name, names[i]);
        EXPECT_EQ(fields[i].value, values[i]);
    }
}

// Records every call and hands out the scripted draws.
class ScriptedRandom : public RandomGenerator {
public:
    explicit ScriptedRandom(std::vector<std::uint32_t> draws) : draws_(std::move(draws)) {}
    // A reseed is logged as R.
    void randomize() override { calls += "R"; }
    std::uint32_t random(std::uint32_t range) override {
        // A draw is logged as D followed by its range, e.g. D26.
        calls += "D" + std::to_string(range);
        // at() throws std::out_of_range once the script runs out, so drawing more often than a row
        // expects fails the test.
        return draws_.at(next_++);
    }
    std::string calls;

private:
    std::vector<std::uint32_t> draws_;
    std::size_t next_ = 0;
};

TEST(RandomText, NoClassChosenGivesEmptyTextWithoutDrawing) {
    ScriptedRandom generator({});
    // With no character class the alphabet is empty, so neither a reseed nor a draw happens.
    EXPECT_EQ(random_text(false, false, false, 32, generator), u"");
    EXPECT_EQ(generator.calls, "");
}

TEST(RandomText, ReseedsBeforeEveryCharacterAndDrawsOverTheWholeAlphabet) {
    struct Row {
        bool capitals, smalls, digits;
        std::vector<std::uint32_t> draws;
        std::u16string text;
        std::string calls;
    };
    // The alphabet is capitals, then small letters, then digits, limited to the chosen classes,
    // and each draw indexes into it. With all three classes, 26 gives 'a', 52 gives '0' and 61
    // gives '9' out of 62; with smalls and digits, 26 gives '0' out of 36. Each character costs
    // one reseed, then one draw over the alphabet's full size, and the length equals the number of
    // scripted draws.
    const Row rows[] = {
        {true, false, false, {0, 25}, u"AZ", "RD26RD26"},
        {false, true, false, {0, 25}, u"az", "RD26RD26"},
        {false, false, true, {0, 9, 5}, u"095", "RD10RD10RD10"},
        {true, true, true, {0, 26, 52, 61}, u"Aa09", "RD62RD62RD62RD62"},
        {false, true, true, {25, 26}, u"z0", "RD36RD36"},
    };
    for (const Row& row : rows) {
        ScriptedRandom generator(row.draws);
        EXPECT_EQ(random_text(row.capitals, row.smalls, row.digits,
                              static_cast<std::uint8_t>(row.draws.size()), generator),
                  row.text);
        EXPECT_EQ(generator.calls, row.calls);
    }
}

TEST(ClockSeededRandom, DrawsStayInsideTheRange) {
    ClockSeededRandom generator;
    generator.randomize();
    // A range of 1 must always give 0, and 4000000000 checks that draws stay below ranges near the
    // top of uint32.
    for (std::uint32_t range : {1u, 2u, 10u, 62u, 4000000000u}) {
        for (int i = 0; i < 200; ++i) EXPECT_LT(generator.random(range), range);
    }
}

struct ReplyCase {
    const char* what;
    std::string body;
    std::vector<std::u16string> items;
};

// Same printing of the label only, as for the quoted-printable cases.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.what; }

class CreationReply : public testing::TestWithParam<ReplyCase> {};

TEST_P(CreationReply, SplitsIntoItems) {
    EXPECT_EQ(creation_reply_items(GetParam().body), GetParam().items);
}

// The cases fix the splitting rules. Outer blanks and line breaks are dropped. A bar or blanks end
// an item; blanks beside a bar add nothing, while two bars give an empty item. Quotes keep blanks,
// "" inside them is a literal quote, and an unclosed quote runs to the end. A leading UTF-8 byte
// order mark is skipped and multi-byte UTF-8 becomes UTF-16. Any lone CR or LF inside quotes
// becomes CR LF, text right after a closing quote starts a new item, and "00" stays as text.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreationReply,
    testing::Values(
        ReplyCase{"empty", "", {}}, ReplyCase{"only blanks and breaks", " \r\n\t", {}},
        ReplyCase{"created", "0", {u"0"}}, ReplyCase{"created with text", "0|ok", {u"0", u"ok"}},
        ReplyCase{"created surrounded", "\r\n  0 \n", {u"0"}},
        ReplyCase{"refused one word", "1|taken", {u"1", u"taken"}},
        ReplyCase{"refused with blanks", "1|name is taken", {u"1", u"name", u"is", u"taken"}},
        ReplyCase{"refused quoted", "1|\"name is taken\"", {u"1", u"name is taken"}},
        ReplyCase{"quoted with doubled quote", "1|\"say \"\"hi\"\"\"", {u"1", u"say \"hi\""}},
        ReplyCase{"quote not closed", "1|\"open end", {u"1", u"open end"}},
        ReplyCase{"refused nothing after bar", "1|", {u"1", u""}},
        ReplyCase{"leading bar", "|0", {u"", u"0"}}, ReplyCase{"double zero", "00", {u"00"}},
        ReplyCase{"blanks around bar", "1 | x", {u"1", u"x"}},
        ReplyCase{"two bars", "1||x", {u"1", u"", u"x"}},
        ReplyCase{"byte order mark",
                  "\xEF\xBB\xBF"
                  "0|x",
                  {u"0", u"x"}},
        ReplyCase{"Chinese refusal",
                  "1|\xE5\x90\x8D\xE7\xA7\xB0\xE5\xB7\xB2\xE5\xAD\x98\xE5\x9C\xA8",
                  {u"1", u"\u540d\u79f0\u5df2\u5b58\u5728"}},
        ReplyCase{"lone LF inside quotes becomes CR LF", "1|\"a\nb\"", {u"1", u"a\r\nb"}},
        ReplyCase{"lone CR inside quotes becomes CR LF", "1|\"a\rb\"", {u"1", u"a\r\nb"}},
        ReplyCase{"CR LF inside quotes stays", "1|\"a\r\nb\"", {u"1", u"a\r\nb"}},
        ReplyCase{"item right after closing quote", "\"a\"b", {u"a", u"b"}}),
    [](const testing::TestParamInfo<ReplyCase>& info) {
        // Same label clean-up as for the quoted-printable cases.
        std::string name = info.param.what;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

}  // namespace
}  // namespace zendra
