/*
 * Tests how exception_text turns an error into the message shown, and how guarded runs a handler,
 * shows its error and returns.
 */
#include "tool/application_errors.h"

#include <gtest/gtest.h>

#include "common/errors.h"

namespace zendra {
namespace {

std::u16string shown_for(const std::u16string& message) {
    return exception_text(std::make_exception_ptr(Exception(message)));
}

TEST(ExceptionText, AddsAFullStopOnlyAfterCharactersAboveIt) {
    struct Case {
        std::u16string message;
        std::u16string shown;
    };
    // A full stop is added only when the last character sorts above ".", so closing brackets,
    // punctuation, blanks and the empty message stay as they are.
    const Case cases[] = {
        {u"网络错误", u"网络错误."},     // a Chinese character
        {u"bad value", u"bad value."},   // a letter
        {u"Code: 111", u"Code: 111."},   // a digit
        {u"(2)/", u"(2)/."},             // "/" is the first character above "."
        {u"bounds (2)", u"bounds (2)"},  // ")"
        {u"done.", u"done."},
        {u"stop!", u"stop!"},
        {u"a, ", u"a, "},  // a blank
        {u"x-", u"x-"},
        {u"y,", u"y,"},
        {u"", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(shown_for(c.message), c.shown);
}

TEST(ExceptionText, ShowsTheInnermostErrorsMessage) {
    std::exception_ptr error;
    try {
        try {
            throw ListIndexError(1);
        } catch (...) {
            // The outer error nests the list error, and the inner one's text is shown, with no
            // full stop after its closing bracket.
            std::throw_with_nested(Exception(u"outer"));
        }
    } catch (...) {
        error = std::current_exception();
    }
    EXPECT_EQ(exception_text(error), u"List index out of bounds (1)");
}

TEST(ExceptionText, ReadsOtherStandardErrorsAsUtf8) {
    // The runtime_error's bytes are read as UTF-8; the text ends with é, so a full stop follows.
    EXPECT_EQ(exception_text(std::make_exception_ptr(std::runtime_error("caf\xC3\xA9"))),
              u"caf\u00e9.");
}

TEST(Guarded, ShowsTheErrorAndReturnsSoTheWindowGoesOn) {
    std::vector<std::u16string> shown;
    int calls = 0;
    const auto handler = guarded(
        [&] {
            ++calls;
            throw ConvertError(u"1.x");
        },
        [&](std::u16string_view text) { shown.emplace_back(text); });
    // Called twice to show that a handler which threw stays bound and runs again.
    handler();
    handler();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(shown, (std::vector<std::u16string>(2, u"'1.x' is not a valid integer value.")));
}

TEST(Guarded, AHandlerThatReturnsShowsNothing) {
    bool shown = false;
    guarded([] {}, [&](std::u16string_view) { shown = true; })();
    EXPECT_FALSE(shown);
}

}  // namespace
}  // namespace zendra
