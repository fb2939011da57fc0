// The tests' main for code that hands work to the main thread's Qt event loop (timers,
// UDP hand-over, the HTTP client's transfers): GoogleTest runs inside a core application.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
