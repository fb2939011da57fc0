/*
 * Checks that LineCutter turns output bytes, arriving in reads of any size, into reported lines.
 * Each case feeds its reads in order to one cutter, then ends the output, and compares every
 * report with the expected list. The three suites cover line ends, unfinished lines and how single
 * bytes become text.
 */
#include "platform/line_cutter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zendra::platform {
namespace {

// "=text" a whole line, "+text" the beginning of an unfinished line.
using Reports = std::vector<std::u16string>;

// The name becomes the test's suffix, so it must be unique within its suite and made of identifier
// characters.
struct CutCase {
    const char* name;
    std::vector<std::string> reads;  // bytes as the reads deliver them
    Reports expected;                // after the last read and the end of the output
};

// A fresh cutter per call, so no pending text or trailing CR carries over from one case to the
// next.
Reports cut(const std::vector<std::string>& reads) {
    Reports reports;
    const LineCutter::Report record = [&](const std::u16string& line, OutputType type) {
        reports.push_back((type == OutputType::otEntireLine ? u"=" : u"+") + line);
    };
    LineCutter cutter;
    for (const auto& bytes : reads) cutter.feed(bytes.data(), bytes.size(), record);
    // Ending the output turns a pending beginning into a whole line: {"one\ntail"} gives "+tail",
    // then "=tail" only here.
    cutter.finish(record);
    return reports;
}

class CutLines : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutLines, ReportsLinesInOrder) {
    EXPECT_THAT(cut(GetParam().reads), ::testing::ElementsAreArray(GetParam().expected));
}

using namespace std::string_literals;

// CR, LF and CR LF each end one line; a CR that ends one read and an LF that starts the next still
// count as one line end.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, CutLines,
    ::testing::Values(
        CutCase{"Lf", {"one\ntwo\n"}, {u"=one", u"=two"}},
        CutCase{"Cr", {"one\rtwo\r"}, {u"=one", u"=two"}},
        CutCase{"CrLf", {"one\r\ntwo\r\n"}, {u"=one", u"=two"}},
        CutCase{"Mixed", {"a\nb\r\nc\rd\n"}, {u"=a", u"=b", u"=c", u"=d"}},
        CutCase{"CrLfSplitAcrossReads", {"one\r", "\ntwo\n"}, {u"=one", u"=two"}},
        CutCase{"EmptyLines", {"\n\r\n\r"}, {u"=", u"=", u"="}},
        CutCase{"CrCrIsTwoLines", {"a\r\rb\n"}, {u"=a", u"=", u"=b"}},
        CutCase{"LfCrIsTwoLines", {"a\n\rb\n"}, {u"=a", u"=", u"=b"}},
        CutCase{"LfAfterCrLfIsAnEmptyLine", {"a\r\n\n"}, {u"=a", u"="}},
        CutCase{"NoOutput", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each read that lengthens an unfinished line reports its whole beginning so far; reads of "ab"
// then "c" report "+ab", then "+abc".
INSTANTIATE_TEST_SUITE_P(
    UnfinishedLines, CutLines,
    ::testing::Values(
        CutCase{"BeginningThenWhole", {"abc", "def\n"}, {u"+abc", u"=abcdef"}},
        CutCase{"GrowingBeginning", {"ab", "c", "d\n"}, {u"+ab", u"+abc", u"=abcd"}},
        CutCase{"WholeThenBeginning", {"one\ntw", "o\n"}, {u"=one", u"+tw", u"=two"}},
        CutCase{"EndOfOutputEndsTheLine", {"one\ntail"}, {u"=one", u"+tail", u"=tail"}},
        CutCase{"ReadAddingNothingReportsNothing", {"ab", "\0\0"s, "\n"}, {u"+ab", u"=ab"}},
        CutCase{"CrAtEndOfReadIsNotUnfinished", {"ab\r"}, {u"=ab"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each byte becomes the UTF-16 unit of the same value, so 0xE4 gives U+00E4; the s suffix keeps
// the NUL bytes inside the strings.
INSTANTIATE_TEST_SUITE_P(
    Bytes, CutLines,
    ::testing::Values(
        CutCase{"NulBytesDropped", {"a\0b\0\n"s}, {u"=ab"}},
        CutCase{"OnlyNulBytesGiveAnEmptyLine", {"\0\0\n"s}, {u"="}},
        CutCase{"HighBytesKeepTheirCode", {"\xe4\xb8\xad\xff\x80\n"}, {u"=\u00e4\u00b8\u00ad\u00ff\u0080"}},
        CutCase{"ControlBytesKept", {"a\tb\x1b\n"}, {u"=a\tb\u001b"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zendra::platform
