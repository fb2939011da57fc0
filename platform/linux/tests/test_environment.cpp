/*
 * Sets an environment variable from UTF-16 text as UTF-8, replacing any existing value.
 */
#include "common/tests/test_environment.h"

#include <QString>

#include <stdlib.h>

namespace zendra::testing {

void set_environment(const char* name, const std::u16string& value) {
    ::setenv(name, QString::fromStdU16String(value).toUtf8().constData(), 1);
}

}  // namespace zendra::testing
