// What the service program needs of the system's service framework: its registration with
// the service manager, the main thread's event loop, service controls taken on a thread of
// their own, the event log, and a few system calls.
// How each system maps these (signals and systemd on Linux) is described with its
// implementation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zendra::platform {

enum class ServiceControl { stop, pause, continue_service, shutdown };

// What became of a control: the service goes on in the state the control asked for, the
// service ends, or the control failed and the service stays in the state it had (a pause
// that failed leaves it running).
enum class ControlOutcome { done, ends_service, failed };

class ServiceApplication {
public:
    // Called on the service thread for each control. When it returns ends_service the main
    // loop ends and run() returns.
    using ControlHandler = std::function<ControlOutcome(ServiceControl control)>;

    // The service counts as stopped for the service manager only once the application is
    // destroyed: destroy before it whatever the next run of the program needs free (its
    // port, the programs it started, its files). On Windows the service is reported
    // stopped here, and stop pending until then.
    virtual ~ServiceApplication() = default;

    // Runs the main thread's event loop until a control handler returns ends_service or
    // quit() is called. Once it has returned, no control reaches the handler.
    virtual void run(ControlHandler on_control) = 0;
    // Ends run(); safe from any thread.
    virtual void quit() = 0;
};

// Sets up the main thread's event loop and the taking of service controls; create it
// before any other thread, timer or UDP server.
std::unique_ptr<ServiceApplication> make_service_application(int& argc, char** argv);

struct ServiceRegistration {
    std::u16string name;          // service name, e.g. "zenservice"
    std::u16string display_name;  // description shown by the service manager
    std::u16string executable;    // the program's full path
};

// Registers the service to start automatically as the system's account, or removes it.
// Throws OSError with the system's error text on failure.
void install_service(const ServiceRegistration& registration);
void uninstall_service(const ServiceRegistration& registration);

// Tells whoever ran the program how an installation or removal went: `text` as information
// on success, as an error otherwise. Windows shows a message box titled with the program's
// name and returns once it is closed (the main thread's timers and queued calls go on
// meanwhile); Linux writes a line to standard output or standard error.
void report_registration_outcome(bool success, std::u16string_view text);

// Tells of a failure before the program runs as the service or registers it (its service
// object cannot be created, or its create handler failed): always to the event log, and in
// a run with "INSTALL" or "UNINSTALL" (`registration_run`) also to whoever ran it. Windows
// shows that as report_registration_outcome's error box, and never a box in the service's
// own runs; Linux writes the text to standard error in every run.
void report_start_failure(bool registration_run, std::u16string_view message);

// Writes an error entry to the event log under the program file's name; never throws.
void log_event_error(std::u16string_view message);
// The same under another event source, such as the service's name.
void log_event_error_under(std::u16string_view source, std::u16string_view message);

// How long the computer has been running: milliseconds since the system started, as an
// unsigned 32-bit value that wraps after 49.7 days.
std::uint32_t uptime();

// Makes `directory` the process's current directory; false when that fails.
bool set_current_directory(std::u16string_view directory);

}  // namespace zendra::platform
