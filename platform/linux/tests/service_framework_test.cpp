// The service application's two ways to end: a control whose handler says so, and the
// main loop ending by other means, which must end the service thread's wait for signals
// too. Each test owns the process's one core application (and blocks the control
// signals for all its threads), so this binary has GoogleTest's plain main.
#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/service_framework.h"

namespace zendra::platform {
namespace {

std::unique_ptr<ServiceApplication> service_application() {
    static int argc = 1;
    static char name[] = "service_framework_tests";
    static char* argv[] = {name, nullptr};
    return make_service_application(argc, argv);
}

// True when a thread of this process other than the calling one sits in the system's wait
// for signals (what sigwaitinfo calls).
bool another_thread_waits_for_signals() {
    const std::string waiting = std::to_string(SYS_rt_sigtimedwait) + " ";
    const std::string self = std::to_string(::gettid());
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == self) continue;
        std::ifstream file(task.path() / "syscall");
        std::string line;
        if (std::getline(file, line) && line.starts_with(waiting)) return true;
    }
    return false;
}

TEST(ServiceApplication, ControlSignalReachesTheHandlerOnItsOwnThreadAndEndsTheLoop) {
    auto application = service_application();
    std::vector<ServiceControl> controls;
    std::thread::id handler_thread;
    QTimer::singleShot(0, [] { ::kill(::getpid(), SIGUSR1); });
    application->run([&](ServiceControl control) {
        controls.push_back(control);
        handler_thread = std::this_thread::get_id();
        // The next control only after this one was taken: signals of one kind merge.
        if (control == ServiceControl::pause) ::kill(::getpid(), SIGTERM);
        return control == ServiceControl::shutdown ? ControlOutcome::ends_service
                                                   : ControlOutcome::done;
    });
    EXPECT_EQ(controls, (std::vector{ServiceControl::pause, ServiceControl::shutdown}));
    EXPECT_NE(handler_thread, std::this_thread::get_id());
}

// A pause that failed leaves the service running: the next pause reaches the handler again,
// where a paused service would have ignored it.
TEST(ServiceApplication, AFailedPauseLeavesTheServiceRunning) {
    auto application = service_application();
    std::vector<ServiceControl> controls;
    QTimer::singleShot(0, [] { ::kill(::getpid(), SIGUSR1); });
    application->run([&](ServiceControl control) {
        controls.push_back(control);
        if (control == ServiceControl::shutdown) return ControlOutcome::ends_service;
        const bool first_pause = controls.size() == 1;
        ::kill(::getpid(), first_pause ? SIGUSR1 : SIGTERM);
        return first_pause ? ControlOutcome::failed : ControlOutcome::done;
    });
    EXPECT_EQ(controls, (std::vector{ServiceControl::pause, ServiceControl::pause,
                                     ServiceControl::shutdown}));
}

TEST(ServiceApplication, MainLoopEndedWithoutAControlEndsTheServiceThread) {
    auto application = service_application();
    bool handled = false;
    // The loop ends, not through a control, once the service thread waits for signals:
    // run() returns only when that wait, which has no timeout, was woken for its end.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [] {
        if (another_thread_waits_for_signals()) QCoreApplication::quit();
    });
    poll.start(1);
    application->run([&](ServiceControl) {
        handled = true;
        return ControlOutcome::ends_service;
    });
    EXPECT_FALSE(handled);
}

}  // namespace
}  // namespace zendra::platform
