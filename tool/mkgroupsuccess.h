// The success window: shown once, modally, after the registration server has accepted a
// new network. It shows the network's name and password and an invitation text for
// friends, which its one button copies to the clipboard.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/tool_ui.h"

namespace zendra {

// The invitation text for a network, name and password exactly as typed. The two
// paragraphs are separated by a lone carriage return. `download_page` defaults to the
// product's download page.
std::u16string invitation_text(std::u16string_view netname, std::u16string_view password);
std::u16string invitation_text(std::u16string_view netname, std::u16string_view password,
                               std::u16string_view download_page);

// A text cut into memo lines at CR, LF and CR LF; a break at the very end opens no line.
std::vector<std::u16string> memo_lines(std::u16string_view text);

class Taddokfrm {
public:
    Taddokfrm(platform::SuccessWindow& window, platform::Clipboard& clipboard);
    Taddokfrm(const Taddokfrm&) = delete;
    Taddokfrm& operator=(const Taddokfrm&) = delete;

    // What the create action fills in before showing the window.
    void set_Edit1(std::u16string_view text);
    void set_Edit2(std::u16string_view text);
    // Sets the memo's text, split into lines at CR, LF and CR LF.
    void set_Memo1(std::u16string_view text);

    // Shows the window modally; returns when the user has closed it.
    void ShowModal();

    // The copy button: the memo's lines joined with CR LF go to the clipboard.
    void Button1Click();

private:
    platform::SuccessWindow& window_;
    platform::Clipboard& clipboard_;
};

}  // namespace zendra
