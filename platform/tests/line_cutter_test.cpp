/*
 * Drives LineCutter with byte reads given as strings and records each report as "=" plus a whole
 * line or "+" plus the beginning of an unfinished line. The parameterized suites share cut(),
 * which feeds every read in order and then calls finish, so each expected list also holds what the
 * end of output reports. The cases cover line ends, unfinished lines, byte values and the
 * max_line_length bound, and a last test feeds 4 MiB in fixed-size reads to bound the total text
 * reported.
 */
#include "platform/line_cutter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zendra::platform {
namespace {

// "=text" a whole line, "+text" the beginning of an unfinished line.
using Reports = std::vector<std::u16string>;

// The name is turned into the test's name by each instantiation's lambda, so names must stay
// unique within a suite.
struct CutCase {
    const char* name;
    std::vector<std::string> reads;  // bytes as the reads deliver them
    Reports expected;                // after the last read and the end of the output
};

// A fresh cutter per call keeps cases apart; in {"one\ntail"} the final "=tail" can only come from
// finish, as no line end follows.
Reports cut(const std::vector<std::string>& reads) {
    Reports reports;
    // Only otEntireLine gets "="; every other type is recorded as "+".
    const LineCutter::Report record = [&](const std::u16string& line, OutputType type) {
        reports.push_back((type == OutputType::otEntireLine ? u"=" : u"+") + line);
    };
    LineCutter cutter;
    for (const auto& bytes : reads) cutter.feed(bytes.data(), bytes.size(), record);
    cutter.finish(record);
    return reports;
}

// All three instantiations below run the same single test against this fixture.
class CutLines : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutLines, ReportsLinesInOrder) {
    EXPECT_THAT(cut(GetParam().reads), ::testing::ElementsAreArray(GetParam().expected));
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    LineEnds, CutLines,
    ::testing::Values(CutCase{"Lf", {"one\ntwo\n"}, {u"=one", u"=two"}},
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

// In ReadAddingNothingReportsNothing the read of two NUL bytes adds no text, so the beginning
// "+ab" is not reported a second time.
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

// HighBytesKeepTheirCode shows each byte becoming the UTF-16 unit of the same value, e.g. 0xe4 to
// U+00E4, with no UTF-8 decoding.
INSTANTIATE_TEST_SUITE_P(
    Bytes, CutLines,
    ::testing::Values(CutCase{"NulBytesDropped", {"a\0b\0\n"s}, {u"=ab"}},
                      CutCase{"OnlyNulBytesGiveAnEmptyLine", {"\0\0\n"s}, {u"="}},
                      CutCase{"HighBytesKeepTheirCode",
                              {"\xe4\xb8\xad\xff\x80\n"},
                              {u"=\u00e4\u00b8\u00ad\u00ff\u0080"}},
                      CutCase{"ControlBytesKept", {"a\tb\x1b\n"}, {u"=a\tb\u001b"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines longer than max_line_length characters are cut there, the rest going on as a line of
// its own; a line of exactly that length stays one line.
std::string xs(std::size_t count) { return std::string(count, 'x'); }
std::u16string xs16(std::size_t count) { return std::u16string(count, u'x'); }

// Same shape as CutCase, but kept as its own type for the LongLines suite.
struct LongCase {
    const char* name;
    std::vector<std::string> reads;
    Reports expected;
};

class LongLines : public ::testing::TestWithParam<LongCase> {};

TEST_P(LongLines, AreCutAtTheBound) {
    EXPECT_THAT(cut(GetParam().reads), ::testing::ElementsAreArray(GetParam().expected));
}

// AcrossReads traced: 4000 x's give "+" and 4000 x's; the next read completes max_line_length x's,
// so they go out whole at the bound, and the "y" after them starts a new beginning "+y" that "z\n"
// ends as "=yz".
INSTANTIATE_TEST_SUITE_P(
    Cut, LongLines,
    ::testing::Values(
        LongCase{"ExactlyTheBound", {xs(max_line_length) + "\n"}, {u"=" + xs16(max_line_length)}},
        LongCase{"ExactlyTheBoundThenCrLf",
                 {xs(max_line_length) + "\r", "\n"},
                 {u"=" + xs16(max_line_length)}},
        LongCase{"OneMore", {xs(max_line_length) + "yz\n"}, {u"=" + xs16(max_line_length), u"=yz"}},
        LongCase{"NulBytesDoNotCount",
                 {xs(max_line_length - 1) + "\0\0y\n"s},
                 {u"=" + xs16(max_line_length - 1) + u"y"}},
        LongCase{"AcrossReads",
                 {xs(4000), xs(max_line_length - 4000) + "y", "z\n"},
                 {u"+" + xs16(4000), u"=" + xs16(max_line_length), u"+y", u"=yz"}},
        LongCase{"BeginningAtTheBoundThenMore",
                 {xs(max_line_length), "y\n"},
                 {u"+" + xs16(max_line_length), u"=" + xs16(max_line_length), u"=y"}},
        LongCase{
            "UnfinishedAtTheEnd",
            {xs(2 * max_line_length + 5)},
            {u"=" + xs16(max_line_length), u"=" + xs16(max_line_length), u"+xxxxx", u"=xxxxx"}}),
    [](const auto& info) { return std::string(info.param.name); });

// However long a line grows before its end, the text handed over grows with the bytes read,
// not with their square: every byte in one whole line at most, plus one beginning of at most
// max_line_length per read.
TEST(LineCutterCost, TextReportedGrowsInProportionToTheBytesRead) {
    // Reads of 1000 bytes do not divide 4 MiB, so that run overshoots the total.
    for (const std::size_t read_size : {std::size_t{1000}, std::size_t{4096}, std::size_t{65536}}) {
        const std::size_t total = 4 * 1024 * 1024;
        const std::string chunk = xs(read_size);
        std::size_t reported = 0;
        std::size_t longest = 0;
        std::size_t reads = 0;
        // Counts characters across every report, beginnings included, and tracks the longest one.
        const LineCutter::Report count = [&](const std::u16string& line, OutputType) {
            reported += line.size();
            longest = std::max(longest, line.size());
        };
        LineCutter cutter;
        for (std::size_t fed = 0; fed < total; fed += read_size, ++reads)
            cutter.feed(chunk.data(), chunk.size(), count);
        cutter.finish(count);
        // Recomputed from the read count because the loop stops only once fed reaches total: at
        // 1000 bytes it runs 4195 reads, 4,195,000 bytes.
        const std::size_t fed = reads * read_size;
        EXPECT_LE(longest, max_line_length) << read_size;
        // With 1000-byte reads the bound is 4,195,000 plus 4195 times max_line_length characters.
        EXPECT_LE(reported, fed + reads * max_line_length) << read_size;
    }
}

}  // namespace
}  // namespace zendra::platform
