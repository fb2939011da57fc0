// The service framework on Windows: the service control manager's dispatcher on a thread
// of its own, the main thread's message loop, and a service thread that takes the controls
// the control handler posts to it.
//
// Threads:
// - main thread: the message loop (timers, datagrams handed over, the service's work);
// - dispatcher thread: StartServiceCtrlDispatcherW; the system calls the control handler
//   there, which only queues the control for the service thread;
// - service main thread (the system's): registers the control handler, reports the start,
//   runs the service thread and waits for it, ends the message loop, and reports the
//   service stopped once the main thread has destroyed the application object;
// - service thread: takes the controls one at a time and reports each state change.
// The message loop ends when a stop or shutdown has ended the service thread, or when the
// dispatcher returns (the program was started by hand and could not connect to the service
// control manager). The program then destroys the service's objects, and with them what
// the next run needs (port 1301, the edge, the edge log), before the application object:
// whoever acts on "stopped", such as a script that stops the service and then uninstalls
// it, finds them free. Until then the service is reported stop pending, with progress.
#include "platform/service_framework.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "common/errors.h"
#include "platform/program_path.h"
#include "platform/windows/main_thread.h"
#include "platform/windows/system_error.h"
#include "platform/windows/wide_text.h"

namespace zendra::platform {
namespace {

using windows::error_text_or_number;

constexpr DWORD wait_hint_ms = 5000;
// How often a stop that waits for the main thread reports progress: well within the hint.
constexpr std::chrono::milliseconds stop_progress_interval{1000};
// How long it reports progress at most: longer than the slowest regular end (an attempt
// that waits out its HTTP time-outs and two runs of the adapter switch program). An end
// that takes longer is stuck; the checkpoint then stands still, so that the service
// control manager sees the service hang instead of stopping for ever.
constexpr int stop_progress_reports = 180;
constexpr DWORD accepted_while_running =
    SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN;

// The one service of this program and the thread that takes its controls. The system's
// callbacks carry no context of ours, hence the single instance.
class ServiceControls {
public:
    static ServiceControls& instance() {
        static ServiceControls controls;
        return controls;
    }

    void set_handler(ServiceApplication::ControlHandler handler) {
        std::lock_guard lock(mutex_);
        on_control_ = std::move(handler);
    }

    // Service main thread.
    static void WINAPI service_main(DWORD argc, LPWSTR* argv) {
        instance().serve(argc > 0 && argv[0] != nullptr ? argv[0] : L"");
    }

    // Dispatcher thread; only queues the control.
    static void WINAPI control_handler(DWORD code) { instance().queue(code); }

    // Main thread, its loop ended while the dispatcher still runs: asks the service thread
    // to stop, as a stop control would, and returns once it has ended (no control reaches
    // the handler after that) or the dispatcher has returned without a service.
    void stop_controls() {
        std::unique_lock lock(mutex_);
        if (controls_over_ || !dispatching_) return;
        codes_.push_back(SERVICE_CONTROL_STOP);
        queued_.notify_one();
        changed_.wait(lock, [this] { return controls_over_ || !dispatching_; });
    }

    // Dispatcher thread, before and after StartServiceCtrlDispatcherW.
    void set_dispatching(bool dispatching) {
        {
            std::lock_guard lock(mutex_);
            dispatching_ = dispatching;
        }
        changed_.notify_all();
    }

    // Main thread, once the service's objects are destroyed: the service main routine may
    // report the service stopped.
    void finish() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        changed_.notify_all();
    }

private:
    void serve(const wchar_t* name) {
        status_handle_ = RegisterServiceCtrlHandlerW(name, &ServiceControls::control_handler);
        if (status_handle_ == nullptr) return;
        report(SERVICE_START_PENDING);
        std::thread service_thread([this] { take_controls(); });
        service_thread.join();
        {
            std::lock_guard lock(mutex_);
            controls_over_ = true;
        }
        changed_.notify_all();
        windows::end_message_loop();
        std::unique_lock lock(mutex_);
        const auto finished = [this] { return finished_; };
        for (int reports = 0; reports < stop_progress_reports; ++reports) {
            if (changed_.wait_for(lock, stop_progress_interval, finished)) break;
            lock.unlock();
            report(SERVICE_STOP_PENDING);
            lock.lock();
        }
        changed_.wait(lock, finished);
        lock.unlock();
        report(SERVICE_STOPPED);
    }

    void take_controls() {
        report(SERVICE_RUNNING);
        for (;;) {
            DWORD code = 0;
            {
                std::unique_lock lock(mutex_);
                queued_.wait(lock, [this] { return !codes_.empty(); });
                code = codes_.front();
                codes_.pop_front();
            }
            if (handle(code)) return;
        }
    }

    // Returns true when the service thread is to end.
    bool handle(DWORD code) {
        switch (code) {
        case SERVICE_CONTROL_STOP:
            report(SERVICE_STOP_PENDING);
            call(ServiceControl::stop);
            return true;
        case SERVICE_CONTROL_SHUTDOWN:
            report(SERVICE_STOP_PENDING);
            call(ServiceControl::shutdown);
            return true;
        case SERVICE_CONTROL_PAUSE:
            if (state_ != SERVICE_RUNNING) break;
            return change_state(ServiceControl::pause, SERVICE_PAUSE_PENDING, SERVICE_PAUSED);
        case SERVICE_CONTROL_CONTINUE:
            if (state_ != SERVICE_PAUSED) break;
            return change_state(ServiceControl::continue_service, SERVICE_CONTINUE_PENDING,
                                SERVICE_RUNNING);
        default:  // interrogate and anything else: the current state once more
            report(state_);
            break;
        }
        return false;
    }

    // A pause or continue: pending, then the new state, or the state from before when the
    // control failed. Returns true when the service is to end.
    bool change_state(ServiceControl control, DWORD pending, DWORD reached) {
        const DWORD before = state_;
        report(pending);
        switch (call(control)) {
        case ControlOutcome::ends_service:
            return true;
        case ControlOutcome::failed:
            report(before);
            return false;
        case ControlOutcome::done:
            report(reached);
            return false;
        }
        return false;
    }

    ControlOutcome call(ServiceControl control) {
        ServiceApplication::ControlHandler handler;
        {
            std::lock_guard lock(mutex_);
            handler = on_control_;
        }
        if (handler) return handler(control);
        return control == ServiceControl::stop || control == ServiceControl::shutdown
                   ? ControlOutcome::ends_service
                   : ControlOutcome::done;
    }

    void queue(DWORD code) {
        {
            std::lock_guard lock(mutex_);
            codes_.push_back(code);
        }
        queued_.notify_one();
    }

    static bool pending(DWORD state) {
        return state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ||
               state == SERVICE_PAUSE_PENDING || state == SERVICE_CONTINUE_PENDING;
    }

    void report(DWORD state) {
        state_ = state;
        // Each report of a pending state is one step further; the other states have none.
        checkpoint_ = pending(state) ? checkpoint_ + 1 : 0;
        SERVICE_STATUS status{};
        status.dwServiceType = SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS;
        status.dwCurrentState = state;
        // No controls while the start is pending (nor once it has stopped).
        status.dwControlsAccepted =
            state == SERVICE_START_PENDING || state == SERVICE_STOPPED ? 0 : accepted_while_running;
        status.dwWin32ExitCode = NO_ERROR;
        status.dwCheckPoint = checkpoint_;
        status.dwWaitHint = wait_hint_ms;
        SetServiceStatus(status_handle_, &status);
    }

    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<DWORD> codes_;
    ServiceApplication::ControlHandler on_control_;
    // The lifecycle, guarded by mutex_ and announced through changed_.
    std::condition_variable changed_;
    bool dispatching_ = false;
    bool controls_over_ = false;
    bool finished_ = false;
    // Service main thread and service thread, one after the other.
    SERVICE_STATUS_HANDLE status_handle_ = nullptr;
    DWORD state_ = SERVICE_STOPPED;
    DWORD checkpoint_ = 0;
};

class Win32ServiceApplication final : public ServiceApplication {
public:
    Win32ServiceApplication() { windows::attach_main_thread(); }

    // The service's objects are gone: the service is reported stopped, and the dispatcher
    // returns.
    ~Win32ServiceApplication() override {
        ServiceControls::instance().finish();
        if (dispatcher_.joinable()) dispatcher_.join();
    }

    void run(ControlHandler on_control) override {
        ServiceControls& controls = ServiceControls::instance();
        controls.set_handler(std::move(on_control));
        {
            std::lock_guard lock(mutex_);
            if (quit_requested_) return;
        }
        controls.set_dispatching(true);
        dispatcher_ = std::thread([&controls] {
            // The service name in the table is not looked at for a service of its own
            // process; the service main routine learns it from its arguments.
            wchar_t no_name[] = L"";
            SERVICE_TABLE_ENTRYW table[] = {{no_name, &ServiceControls::service_main},
                                            {nullptr, nullptr}};
            if (!StartServiceCtrlDispatcherW(table))
                log_event_error(error_text_or_number(GetLastError()));
            controls.set_dispatching(false);
            windows::end_message_loop();
        });
        windows::run_message_loop();
        // Ended by a stop or shutdown, this returns at once; ended by quit() while the
        // service still runs, it stops the service as a stop control would.
        controls.stop_controls();
    }

    void quit() override {
        {
            std::lock_guard lock(mutex_);
            quit_requested_ = true;
        }
        windows::end_message_loop();
    }

private:
    std::mutex mutex_;
    bool quit_requested_ = false;
    std::thread dispatcher_;
};

class ServiceManager {
public:
    explicit ServiceManager(DWORD access) : handle_(OpenSCManagerW(nullptr, nullptr, access)) {
        if (handle_ == nullptr) throw last_error();
    }
    ~ServiceManager() { CloseServiceHandle(handle_); }
    ServiceManager(const ServiceManager&) = delete;
    ServiceManager& operator=(const ServiceManager&) = delete;
    SC_HANDLE get() const { return handle_; }

    static OSError last_error() {
        const DWORD code = GetLastError();
        return OSError(static_cast<int>(code), error_text_or_number(code));
    }

private:
    SC_HANDLE handle_;
};

// The running program's file name, without its folder.
std::u16string program_file_name() {
    const std::u16string path = program_file_path();
    return path.substr(path.find_last_of(u"\\/") + 1);
}

}  // namespace

std::unique_ptr<ServiceApplication> make_service_application(int&, char**) {
    return std::make_unique<Win32ServiceApplication>();
}

void install_service(const ServiceRegistration& r) {
    ServiceManager manager(SC_MANAGER_ALL_ACCESS);
    const std::wstring name = to_wide(r.name);
    const std::wstring display_name = to_wide(r.display_name);
    // Quoted, so that a folder with blanks is not cut at its first blank.
    const std::wstring executable = L"\"" + to_wide(r.executable) + L"\"";
    SC_HANDLE service =
        CreateServiceW(manager.get(), name.c_str(), display_name.c_str(), SERVICE_ALL_ACCESS,
                       SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS, SERVICE_AUTO_START,
                       SERVICE_ERROR_NORMAL, executable.c_str(), nullptr, nullptr, nullptr,
                       nullptr,  // LocalSystem
                       nullptr);
    if (service == nullptr) throw ServiceManager::last_error();
    CloseServiceHandle(service);
}

void uninstall_service(const ServiceRegistration& r) {
    ServiceManager manager(SC_MANAGER_ALL_ACCESS);
    const std::wstring name = to_wide(r.name);
    SC_HANDLE service = OpenServiceW(manager.get(), name.c_str(), SERVICE_ALL_ACCESS);
    if (service == nullptr) throw ServiceManager::last_error();
    const bool deleted = DeleteService(service) != 0;
    const DWORD code = GetLastError();
    CloseServiceHandle(service);
    if (!deleted) throw OSError(static_cast<int>(code), error_text_or_number(code));
}

void report_registration_outcome(bool success, std::u16string_view text) {
    const std::wstring message = to_wide(text);
    // Titled with the program's name ("zensrv"), as the framework titles its application.
    std::u16string name = program_file_name();
    name = name.substr(0, name.find_last_of(u'.'));
    const std::wstring caption = to_wide(name);
    MessageBoxW(nullptr, message.c_str(), caption.c_str(),
                MB_OK | (success ? MB_ICONINFORMATION : MB_ICONERROR) | MB_SETFOREGROUND);
}

void report_start_failure(bool registration_run, std::u16string_view message) {
    log_event_error(message);
    if (registration_run) report_registration_outcome(false, message);
}

void log_event_error(std::u16string_view message) {
    log_event_error_under(program_file_name(), message);
}

void log_event_error_under(std::u16string_view source, std::u16string_view message) {
    const std::wstring source_name = to_wide(source);
    HANDLE log = RegisterEventSourceW(nullptr, source_name.c_str());
    if (log == nullptr) return;
    const std::wstring text = to_wide(message);
    const wchar_t* strings[] = {text.c_str()};
    ReportEventW(log, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr);
    DeregisterEventSource(log);
}

std::uint32_t uptime() { return GetTickCount(); }

bool set_current_directory(std::u16string_view directory) {
    return SetCurrentDirectoryW(to_wide(directory).c_str()) != 0;
}

}  // namespace zendra::platform
