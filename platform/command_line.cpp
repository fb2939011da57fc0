#include "platform/command_line.h"

namespace zendra::platform {
namespace {

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

// The program name is a path: quotes only group, backslashes are path separators.
std::u16string take_program(std::u16string_view line, std::size_t& pos) {
    std::u16string program;
    if (pos < line.size() && line[pos] == u'"') {
        ++pos;
        while (pos < line.size() && line[pos] != u'"') program += line[pos++];
        if (pos < line.size()) ++pos;  // the closing quote
    } else {
        while (pos < line.size() && !is_blank(line[pos])) program += line[pos++];
    }
    return program;
}

// Splits the arguments after the program. `quotes` counts the quotes of the current
// quoted part: 0 outside, 1 inside, 2 right after its closing quote (where one more quote
// is a literal one and leaves the part closed).
void split_arguments(std::u16string_view line, std::size_t pos, std::vector<std::u16string>& args) {
    std::u16string arg;
    bool in_arg = false;
    int quotes = 0;
    std::size_t backslashes = 0;
    while (pos < line.size()) {
        const char16_t c = line[pos];
        if (is_blank(c) && quotes == 0) {
            if (in_arg) args.push_back(std::move(arg));
            arg.clear();
            in_arg = false;
            backslashes = 0;
            ++pos;
            continue;
        }
        in_arg = true;
        if (c == u'\\') {
            arg += c;
            ++backslashes;
            ++pos;
            continue;
        }
        if (c != u'"') {
            arg += c;
            backslashes = 0;
            ++pos;
            continue;
        }
        // Half the backslashes before a quote stay; an odd one escapes the quote.
        const bool escaped = backslashes % 2 == 1;
        arg.erase(arg.size() - (backslashes + 1) / 2);
        backslashes = 0;
        ++pos;
        if (escaped) {
            arg += u'"';
        } else {
            ++quotes;
        }
        while (pos < line.size() && line[pos] == u'"') {
            if (++quotes == 3) {
                arg += u'"';
                quotes = 0;
            }
            ++pos;
        }
        if (quotes == 2) quotes = 0;
    }
    if (in_arg) args.push_back(std::move(arg));
}

}  // namespace

std::vector<std::u16string> split_command_line(std::u16string_view command_line) {
    std::vector<std::u16string> args;
    if (command_line.empty()) return args;
    std::size_t pos = 0;
    args.push_back(take_program(command_line, pos));
    while (pos < command_line.size() && is_blank(command_line[pos])) ++pos;
    split_arguments(command_line, pos, args);
    return args;
}

std::u16string quote_argument(std::u16string_view argument) {
    if (!argument.empty() && argument.find_first_of(u" \t\"") == std::u16string_view::npos) {
        return std::u16string(argument);
    }
    std::u16string quoted = u"\"";
    std::size_t backslashes = 0;
    for (char16_t c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a double quote: doubled there, and one more escapes it.
        quoted.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, u'\\');
    return quoted + u'"';
}

}  // namespace zendra::platform
