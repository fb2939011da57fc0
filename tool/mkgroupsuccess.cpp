/*
 * Fills and runs the success window. invitation_text builds the message for friends, memo_lines
 * cuts it into the memo's lines, and the copy button joins the memo's lines back with CR LF, puts
 * them on the clipboard and confirms in a message box.
 */
#include "tool/mkgroupsuccess.h"

#include "common/hosts.h"
#include "tool/application_errors.h"

namespace zendra {

std::u16string invitation_text(std::u16string_view netname, std::u16string_view password) {
    return invitation_text(netname, password, download_page_url());
}

std::u16string invitation_text(std::u16string_view netname, std::u16string_view password,
                               std::u16string_view download_page) {
    std::u16string text;
    text +=
        u"hi,我组了一个虚拟网,只要你加入,"
        u"咱们可以像在同一个网络内一样共享文件、共享打印机、游戏对战、远程桌面。";
    // A lone carriage return, which memo_lines still treats as a break, so the memo gets two
    // lines.
    text += u'\r';
    text += u"加入方法很简单，首先，下载一个星桥虚拟局域网软件，下载地址是 ";
    text += download_page;
    text += u" ，安装后加入网络，网络名称是 ";
    text += netname;
    text += u" ，密码 ";
    text += password;
    text += u" ， 就可以了，简单吧！";
    return text;
}

std::vector<std::u16string> memo_lines(std::u16string_view text) {
    std::vector<std::u16string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r' && text[i] != u'\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        // CR LF counts as one break: for "a\r\nb", i skips the LF, start becomes 3, and the lines
        // are "a" and "b".
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    // A trailing break leaves start at the end, so no empty last line is added; "a\n" gives one
    // line.
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

Taddokfrm::Taddokfrm(platform::SuccessWindow& window, platform::Clipboard& clipboard)
    : window_(window), clipboard_(clipboard) {
    window_.bind({.Button1Click =
                      guarded([this] { Button1Click(); },
                              [this](std::u16string_view text) { window_.show_message(text); })});
}

void Taddokfrm::set_Edit1(std::u16string_view text) {
    window_.set_text(platform::SuccessField::Edit1, text);
}

void Taddokfrm::set_Edit2(std::u16string_view text) {
    window_.set_text(platform::SuccessField::Edit2, text);
}

void Taddokfrm::set_Memo1(std::u16string_view text) { window_.set_memo_lines(memo_lines(text)); }

void Taddokfrm::ShowModal() { window_.show_modal(); }

void Taddokfrm::Button1Click() {
    window_.select_all_memo();
    const std::vector<std::u16string> lines = window_.memo_lines();
    std::u16string copied;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The separator goes only between lines, so the copied text ends without a break.
        if (i > 0) copied += u"\r\n";
        copied += lines[i];
    }
    clipboard_.set_text(copied);
    window_.show_message(u"邀请语已经复制到系统剪贴板!");
}

}  // namespace zendra
