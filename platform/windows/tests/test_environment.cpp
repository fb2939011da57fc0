#include "common/tests/test_environment.h"

#include <stdlib.h>

namespace zendra::testing {

// Through the C run-time library, which passes it on to the system: code that reads the
// variable with getenv sees it as well as code that asks the system.
void set_environment(const char* name, const std::u16string& value) {
    std::wstring wide_name(name, name + std::char_traits<char>::length(name));
    std::wstring wide_value(value.begin(), value.end());
    _wputenv_s(wide_name.c_str(), wide_value.c_str());
}

}  // namespace zendra::testing
