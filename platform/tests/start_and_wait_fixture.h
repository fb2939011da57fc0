// A folder of its own for each test of a helper program's run; the programs come from the
// platform's test_programs.h.
#pragma once

#include <gtest/gtest.h>

#include <chrono>

#include "test_programs.h"

namespace zendra::platform::testing {

// Long enough for any program of the tests to end by itself on a loaded machine.
inline constexpr std::chrono::seconds kGenerousLimit{60};

class StartAndWait : public ::testing::Test {
protected:
    TempDir dir;
};

}  // namespace zendra::platform::testing
