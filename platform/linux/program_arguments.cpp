/*
 * Converts each command-line argument from UTF-8 to UTF-16, keeping argv's order with the program
 * name first.
 */
#include "platform/program_arguments.h"

#include "common/text.h"

namespace zendra::platform {

std::vector<std::u16string> program_arguments(int argc, char** argv) {
    std::vector<std::u16string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(utf8_to_utf16(argv[i]));
    return arguments;
}

}  // namespace zendra::platform
