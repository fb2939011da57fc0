// Setting an environment variable of the test process (each platform in its own way).
#pragma once

#include <string>

namespace zendra::testing {

void set_environment(const char* name, const std::u16string& value);

}  // namespace zendra::testing
