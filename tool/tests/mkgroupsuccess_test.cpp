/*
 * Tests the success window shown after a network is created. invitation_text builds the invitation
 * from fixed pieces with the network name, password and download address inserted, memo_lines
 * splits memo text into lines, and Taddokfrm fills the window from its setters when ShowModal
 * runs. The copy button reads the memo's current lines back, joins them with CR LF, puts the
 * result on the clipboard and shows a message, each time it is pressed.
 */
#include "tool/mkgroupsuccess.h"

#include <gtest/gtest.h>

#include "tool/tests/tool_fakes.h"

namespace zendra {
namespace {

using namespace testing_fakes;

TEST(InvitationText, NinePiecesWithALoneCarriageReturn) {
    const std::u16string expected =
        u"hi,我组了一个虚拟网,只要你加入,"
        u"咱们可以像在同一个网络内一样共享文件、共享打印机、游戏对战、远程桌面。"
        u"\r"
        u"加入方法很简单，首先，下载一个星桥虚拟局域网软件，下载地址是 "
        u"http://dl.example/dl.php"
        u" ，安装后加入网络，网络名称是 "
        u" My Net "
        u" ，密码 "
        u"p=ss"
        u" ， 就可以了，简单吧！";
    // The name and password are inserted exactly as given, blanks included, and the two paragraphs
    // are joined by a lone CR.
    EXPECT_EQ(invitation_text(u" My Net ", u"p=ss", u"http://dl.example/dl.php"), expected);
}

TEST(InvitationText, PunctuationIsTheIntendedCodePoints) {
    const std::u16string text = invitation_text(u"n", u"p", u"u");
    // ASCII commas in the first paragraph, full-width ones after it.
    EXPECT_EQ(text.substr(0, 3), u"hi,");
    EXPECT_NE(text.find(u'\u3001'), std::u16string::npos);
    EXPECT_EQ(text[text.find(u'\r') - 1], u'\u3002');
    EXPECT_EQ(text.find(u"\r\n"), std::u16string::npos);
    EXPECT_EQ(text.back(), u'\uFF01');
    // The last piece is 12 code units long and begins with a blank, a full-width comma and another
    // blank.
    EXPECT_EQ(text.substr(text.size() - 12, 3), u" \uFF0C ");
}

TEST(InvitationText, DefaultsToTheProductsDownloadPage) {
    const std::u16string text = invitation_text(u"n", u"p");
    EXPECT_NE(text.find(u"下载地址是 http://"), std::u16string::npos);
    EXPECT_NE(text.find(u"/dl.php ，安装后"), std::u16string::npos);
}

TEST(MemoLines, CutAtCrLfAndCrLf) {
    struct Case {
        std::u16string text;
        std::vector<std::u16string> lines;
    };
    // CR, LF and CR LF each end one line, but LF followed by CR counts as two breaks; a final
    // break adds no empty line, and empty text gives no lines.
    const Case cases[] = {
        {u"a\rb", {u"a", u"b"}},
        {u"a\nb", {u"a", u"b"}},
        {u"a\r\nb", {u"a", u"b"}},
        {u"a\n\rb", {u"a", u"", u"b"}},
        {u"a\r", {u"a"}},
        {u"a\r\r", {u"a", u""}},
        {u"", {}},
        {u"one", {u"one"}},
    };
    for (const Case& c : cases) EXPECT_EQ(memo_lines(c.text), c.lines);
}

struct SuccessWindowFixture : testing::Test {
    FakeSuccessWindow window;
    FakeClipboard clipboard;
    Taddokfrm addokfrm{window, clipboard};
};

TEST_F(SuccessWindowFixture, FilledAsTheCreateActionHandsItOver) {
    addokfrm.set_Edit1(u" My Net ");
    addokfrm.set_Edit2(u"Secret");
    addokfrm.set_Memo1(u"first\rsecond");
    addokfrm.ShowModal();
    EXPECT_EQ(window.text(platform::SuccessField::Edit1), u" My Net ");
    EXPECT_EQ(window.text(platform::SuccessField::Edit2), u"Secret");
    EXPECT_EQ(window.lines, (std::vector<std::u16string>{u"first", u"second"}));
    EXPECT_EQ(window.shown, 1);
}

TEST_F(SuccessWindowFixture, CopyButtonCopiesTheMemoWithCrLfAndSaysSoEachTime) {
    addokfrm.set_Memo1(invitation_text(u"net", u"pass", u"http://x/dl.php"));
    window.handlers.Button1Click();
    window.handlers.Button1Click();

    std::u16string expected = invitation_text(u"net", u"pass", u"http://x/dl.php");
    // Copying turns the memo's lone CR into CR LF; each press also selects all the memo text and
    // shows the message again.
    expected.replace(expected.find(u'\r'), 1, u"\r\n");
    EXPECT_EQ(clipboard.texts, (std::vector<std::u16string>(2, expected)));
    EXPECT_EQ(window.select_all_calls, 2);
    EXPECT_EQ(window.messages, (std::vector<std::u16string>(2, u"邀请语已经复制到系统剪贴板!")));
}

TEST_F(SuccessWindowFixture, AnEditedMemoIsWhatIsCopied) {
    addokfrm.set_Memo1(u"original");
    // The copy uses the memo's current lines, not the text set before, so the user's edits and
    // empty lines survive.
    window.lines = {u"edited", u"", u"by the user"};
    window.handlers.Button1Click();
    EXPECT_EQ(clipboard.texts.back(), u"edited\r\n\r\nby the user");
}

}  // namespace
}  // namespace zendra
