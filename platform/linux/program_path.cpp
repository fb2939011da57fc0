/*
 * Finds the running program's own file by reading the /proc/self/exe link, as UTF-16.
 */
#include "platform/program_path.h"

#include <filesystem>

#include "common/text.h"

namespace zendra::platform {

std::u16string program_file_path() {
    return utf8_to_utf16(std::filesystem::read_symlink("/proc/self/exe").string());
}

}  // namespace zendra::platform
