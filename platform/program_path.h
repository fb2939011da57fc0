// Where the running program lives: the service resolves its helper programs and its
// working folder from it.
#pragma once

#include <string>

namespace zendra::platform {

// Full path of the running program file.
std::u16string program_file_path();

}  // namespace zendra::platform
