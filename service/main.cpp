// zensrv: the connection service. Started without a switch it runs as the service until a
// stop or shutdown control; with "INSTALL" or "UNINSTALL" it registers or removes the
// service and ends.
#include <exception>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/program_arguments.h"
#include "platform/profile.h"
#include "platform/program_path.h"
#include "platform/service_framework.h"
#include "service/zensrvunit.h"

namespace {

using namespace zendra;

// The outcome: success unless "SILENT", failure always. Returns the exit status.
int register_service(const CommandLineSwitches& switches) {
    platform::ServiceRegistration registration{service_name, service_display_name,
                                               platform::program_file_path()};
    try {
        if (switches.install) {
            platform::install_service(registration);
            if (!switches.silent)
                platform::report_registration_outcome(true, u"Service installed successfully");
        } else {
            platform::uninstall_service(registration);
            if (!switches.silent)
                platform::report_registration_outcome(true, u"Service uninstalled successfully");
        }
        return 0;
    } catch (const std::exception& e) {
        platform::report_registration_outcome(
            false, u"Service \"" + std::u16string(service_display_name) + u"\" failed to " +
                       (switches.install ? u"install" : u"uninstall") + u" with error: \"" +
                       error_message(e) + u"\"");
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    auto application = platform::make_service_application(argc, argv);
    // A settings file that the store refuses (a link put in its place, no plain file, far too
    // large) reads as missing; the event log says why. Set before the first settings call.
    platform::set_profile_refusal_log(platform::log_event_error);
    const CommandLineSwitches switches = parse_switches(platform::program_arguments(argc, argv));
    // Someone waits for the outcome of a run with a switch; the service's own runs have
    // nobody to tell but the event log.
    const bool registration_run = switches.install || switches.uninstall;

    TzenserviceComponents components;
    try {
        components = make_components();
    } catch (const std::exception& e) {
        // Typically port 1301 is held by a running instance: end before anything else.
        platform::report_start_failure(registration_run, error_message(e));
        return 1;
    }
    // Declared after the application, so destroyed before it: the edge is stopped, the edge
    // log written and port 1301 let go before the application tells the service manager
    // that the service has stopped, and the next run finds them free.
    Tzenservice zenservice(std::move(components), make_service_system());
    try {
        zenservice.ServiceCreate();
    } catch (const std::exception& e) {
        // The service runs all the same, its start not held up; a run with a switch goes on
        // with the registration once the user has seen the failure.
        platform::report_start_failure(registration_run, error_message(e));
    }

    if (registration_run) return register_service(switches);

    application->run(
        [&](platform::ServiceControl control) { return zenservice.service_controller(control); });
    return 0;
}
