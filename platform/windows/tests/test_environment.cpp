#include "common/tests/test_environment.h"

#include <windows.h>

namespace zendra::testing {

void set_environment(const char* name, const std::u16string& value) {
    std::wstring wide_name(name, name + std::char_traits<char>::length(name));
    std::wstring wide_value(value.begin(), value.end());
    SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str());
}

}  // namespace zendra::testing
