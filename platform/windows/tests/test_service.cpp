// A service program on the Windows service framework for the framework's tests. It records
// in "<its own path>.log", one a line: "created", each control it is given, "timer" once
// when its main-thread timer has fired, and "ended" when the message loop has returned. A
// pause fails once for each "<its own path>.fail-pause" file, which it then removes. While
// "<its own path>.hold-end" exists, it holds its end after "ended", before its application
// object goes.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "common/text.h"
#include "platform/program_path.h"
#include "platform/service_framework.h"
#include "platform/timer.h"

namespace {

using namespace zendra;

std::mutex log_mutex;

std::filesystem::path beside_program(std::u16string_view suffix) {
    const std::u16string path = platform::program_file_path() + std::u16string(suffix);
    return std::filesystem::path(std::wstring(path.begin(), path.end()));
}

void record(const std::string& line) {
    std::lock_guard lock(log_mutex);
    std::ofstream(beside_program(u".log"), std::ios::app | std::ios::binary) << line << "\n";
}

platform::ControlOutcome outcome_of(platform::ServiceControl control) {
    using platform::ControlOutcome;
    using platform::ServiceControl;
    if (control == ServiceControl::stop || control == ServiceControl::shutdown)
        return ControlOutcome::ends_service;
    std::error_code error;
    if (control == ServiceControl::pause &&
        std::filesystem::remove(beside_program(u".fail-pause"), error))
        return ControlOutcome::failed;
    return ControlOutcome::done;
}

const char* name_of(platform::ServiceControl control) {
    switch (control) {
    case platform::ServiceControl::stop:
        return "stop";
    case platform::ServiceControl::pause:
        return "pause";
    case platform::ServiceControl::continue_service:
        return "continue";
    case platform::ServiceControl::shutdown:
        return "shutdown";
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    auto application = platform::make_service_application(argc, argv);
    record("created");
    auto timer = platform::make_timer();
    timer->set_interval(std::chrono::milliseconds(20));
    timer->set_on_timer([&] {
        timer->set_enabled(false);
        record("timer");
    });
    timer->set_enabled(true);
    application->run([](platform::ServiceControl control) {
        record(name_of(control));
        return outcome_of(control);
    });
    record("ended");
    while (std::filesystem::exists(beside_program(u".hold-end"))) Sleep(10);
    return 0;
}
