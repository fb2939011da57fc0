// zensrv: the connection service. Started without a switch it runs as the service until a
// stop or shutdown control; with "INSTALL" or "UNINSTALL" it registers or removes the
// service and ends.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/program_arguments.h"
#include "platform/program_path.h"
#include "platform/service_framework.h"
#include "platform/service_messages.h"
#include "service/zensrvunit.h"

namespace {

using namespace zendra;

void print(std::FILE* stream, std::u16string_view text) {
    std::fprintf(stream, "%s\n", utf16_to_utf8(text).c_str());
}

// The outcome: success unless "SILENT", failure always. Returns the exit status.
int register_service(const CommandLineSwitches& switches) {
    using platform::MessageKind;
    platform::ServiceRegistration registration{service_name, service_display_name,
                                               platform::program_file_path()};
    try {
        if (switches.install) {
            platform::install_service(registration);
            if (!switches.silent)
                platform::show_service_message(MessageKind::information, u"Service installed successfully");
        } else {
            platform::uninstall_service(registration);
            if (!switches.silent)
                platform::show_service_message(MessageKind::information, u"Service uninstalled successfully");
        }
        return 0;
    } catch (const std::exception& e) {
        platform::show_service_message(
            MessageKind::error, u"Service \"" + std::u16string(service_display_name) + u"\" failed to " +
                                    (switches.install ? u"install" : u"uninstall") + u" with error: \"" +
                                    error_message(e) + u"\"");
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    auto application = platform::make_service_application(argc, argv);
    const std::vector<std::u16string> arguments = platform::program_arguments(argc, argv);

    TzenserviceComponents components;
    try {
        components = make_components();
    } catch (const std::exception& e) {
        // Typically port 1301 is held by a running instance: end before anything else.
        print(stderr, error_message(e));
        platform::log_event_error(error_message(e));
        return 1;
    }
    Tzenservice zenservice(std::move(components), make_service_system());
    try {
        zenservice.ServiceCreate();
    } catch (const std::exception& e) {
        // Reported without holding up the start; the service runs all the same.
        print(stderr, error_message(e));
        platform::log_event_error(error_message(e));
    }

    const CommandLineSwitches switches = parse_switches(arguments);
    if (switches.install || switches.uninstall) return register_service(switches);

    application->run([&](platform::ServiceControl control) {
        return zenservice.service_controller(control);
    });
    return 0;
}
