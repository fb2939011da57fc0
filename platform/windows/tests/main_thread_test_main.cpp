// GoogleTest's main for tests of pieces that use the main thread's message loop: the
// thread that runs the tests is the main thread.
#include <gtest/gtest.h>

#include "platform/windows/main_thread.h"

int main(int argc, char** argv) {
    zendra::platform::windows::attach_main_thread();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
