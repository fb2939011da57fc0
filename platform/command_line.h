// Windows command lines: splitting one into the program and its arguments, and writing an
// argument so that the split gives it back. The service writes its command lines for
// Windows programs; every platform starts them from the same split.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zendra::platform {

// The program comes first: up to the first blank or tab, or, when the line begins with a
// double quote, up to the next double quote, with no escapes in it. A line that begins with
// a blank or a tab therefore names an empty program. The arguments follow the Windows
// rules: blanks and tabs outside double quotes separate them; 2n backslashes before a
// double quote become n backslashes and the quote opens or closes a quoted part; 2n+1
// backslashes before a double quote become n backslashes and a literal quote; other
// backslashes stay as they are; a double quote right after the closing quote of a quoted
// part is a literal quote. An empty line gives no program at all.
std::vector<std::u16string> split_command_line(std::u16string_view command_line);

// An argument as it has to stand in a command line for the split above to give it back
// whole: as it is when it is not empty and holds no blank, tab or double quote; otherwise
// in double quotes, each quote escaped and the backslashes before a quote, or before the
// closing one, doubled.
std::u16string quote_argument(std::u16string_view argument);

}  // namespace zendra::platform
