// The service object's life: creation with its components and create handler, the pause,
// shutdown and destroy handlers, and the command-line switches.
#include "service/zensrvunit.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "common/errors.h"
#include "common/iniUnit.h"
#include "common/text.h"
#include "platform/data_folder.h"
#include "platform/local_time.h"
#include "platform/program_path.h"
#include "platform/service_framework.h"

namespace zendra {

namespace {

// Creates "edge.log" in the current directory, or cuts it to length 0.
void empty_edge_log() {
    // A C stream: the service makes no other use of iostreams, whose set-up costs memory.
    std::FILE* file = std::fopen("edge.log", "wb");
    // A file that opens but fails to close counts the same as one that cannot be opened.
    if (file == nullptr || std::fclose(file) != 0)
        throw Exception(u"Cannot create file \"edge.log\"");
}

// The control's name in the event log's "Service failed on %s: %s".
const char16_t* control_name(platform::ServiceControl control) {
    switch (control) {
    case platform::ServiceControl::stop:
        return u"stop";
    case platform::ServiceControl::pause:
        return u"pause";
    case platform::ServiceControl::continue_service:
        return u"continue";
    case platform::ServiceControl::shutdown:
        return u"shutdown";
    }
    // A value outside the four controls gives an empty name rather than no message.
    return u"";
}

}  // namespace

// Own Exceptions carry their UTF-16 message as is; any other exception's what() is read as UTF-8
// and converted.
std::u16string error_message(const std::exception& e) {
    if (const auto* own = dynamic_cast<const Exception*>(&e)) return own->message();
    return utf8_to_utf16(e.what());
}

// The UDP server is the only component given the control port. A bind failure there throws out of
// this function, and the components already made are destroyed with the local struct.
TzenserviceComponents make_components() {
    TzenserviceComponents c;
    c.start_timer = platform::make_timer();
    c.auto_connect_timer = platform::make_timer();
    c.DosCommand1 = platform::make_edge_runner();
    c.HttpCli1 = platform::make_http_client();
    c.keeptimer = platform::make_timer();
    c.IdUDPServer1 = platform::make_udp_server(control_port);
    c.statusTimer = platform::make_timer();
    c.log_timer = platform::make_timer();
    return c;
}

ServiceSystem make_service_system() {
    ServiceSystem s;
    s.uptime = platform::uptime;
    s.set_current_directory = platform::set_current_directory;
    s.local_time = platform::local_time_now;
    std::u16string path = platform::program_file_path();
    // Keeps the trailing separator: a program at C:\zen\zensrv.exe gives C:\zen\. With no
    // separator, npos + 1 wraps to 0 and the directory is empty.
    s.program_directory = path.substr(0, path.find_last_of(platform::path_separator) + 1);
    s.log_error = platform::log_event_error;
    s.log_service_failure = [](std::u16string_view message) {
        platform::log_event_error_under(service_name, message);
    };
    return s;
}

// Members are initialized in declaration order, so the timers and UDP server are already moved in
// when `connection` takes references to them.
Tzenservice::Tzenservice(TzenserviceComponents components, ServiceSystem system_calls,
                         ServiceSettings design)
    : start_timer(std::move(components.start_timer)),
      auto_connect_timer(std::move(components.auto_connect_timer)),
      DosCommand1(std::move(components.DosCommand1)),
      HttpCli1(std::move(components.HttpCli1)),
      keeptimer(std::move(components.keeptimer)),
      IdUDPServer1(std::move(components.IdUDPServer1)),
      statusTimer(std::move(components.statusTimer)),
      log_timer(std::move(components.log_timer)),
      settings(design),
      system(std::move(system_calls)),
      connection(*keeptimer, *auto_connect_timer, *IdUDPServer1),
      mac_write_back([this](const std::u16string& net,
                            const std::u16string& mac) { write_back_mac(net, mac); },
                     settings.mac_write_back_settle_time) {
    // Intervals and handlers are set before any timer is enabled; start_timer, auto_connect_timer
    // and keeptimer are not switched on here.
    start_timer->set_interval(settings.start_timer_interval);
    bind_timer(*start_timer, &Tzenservice::start_timerTimer);
    auto_connect_timer->set_interval(settings.auto_connect_interval);
    bind_timer(*auto_connect_timer, &Tzenservice::auto_connect_timerTimer);
    DosCommand1->set_on_new_line([this](const std::u16string& line, platform::OutputType type) {
        DosCommand1NewLine(line, type);
    });
    DosCommand1->set_on_terminated([this] { DosCommand1Terminated(); });
    keeptimer->set_interval(settings.keeptimer_interval);
    bind_timer(*keeptimer, &Tzenservice::keeptimerTimer);
    // From this call on, datagrams are delivered to IdUDPServer1UDPRead.
    IdUDPServer1->start([this](const std::vector<std::uint8_t>& data,
                               const platform::UdpPeer& peer) { IdUDPServer1UDPRead(data, peer); });
    statusTimer->set_interval(settings.status_interval);
    bind_timer(*statusTimer, &Tzenservice::statusTimerTimer);
    statusTimer->set_enabled(true);
    log_timer->set_interval(settings.log_interval);
    bind_timer(*log_timer, &Tzenservice::log_timerTimer);
    log_timer->set_enabled(true);
}

// ServiceDestroy stops any running edge before the timers are switched off.
Tzenservice::~Tzenservice() {
    ServiceDestroy();
    // The edge runner goes before the UDP server it reports through; the timers stop first
    // so that no event reaches a half-destroyed object.
    for (auto* timer : {start_timer.get(), auto_connect_timer.get(), keeptimer.get(),
                        statusTimer.get(), log_timer.get()}) {
        timer->set_enabled(false);
    }
    DosCommand1.reset();
    flush_edge_log_at_end();
    IdUDPServer1.reset();
}

// Only errors derived from std::exception are caught and sent to the event log; anything else
// still leaves the timer event.
void Tzenservice::bind_timer(platform::Timer& timer, void (Tzenservice::*handler)()) {
    timer.set_on_timer([this, handler] {
        try {
            (this->*handler)();
        } catch (const std::exception& e) {
            system.log_error(error_message(e));
        }
    });
}

void Tzenservice::ServiceCreate() {
    // The connection state is reset before any step that can throw, so a failed creation still
    // leaves it reset.
    connection.reset();
    // Relative names used later ("edge.log", the edge, the client program) are meant in the
    // program's own folder, whatever folder the program was started from.
    system.set_current_directory(system.program_directory);
    const std::uint32_t uptime = system.uptime();
    {
        // The lines are cleared under their lock because the edge's reading thread adds to them.
        std::lock_guard lock(edge_log_mutex);
        edge_log.clear();
    }
    // If "edge.log" cannot be emptied, the exception leaves ServiceCreate here, before autostart
    // is read or any timer is armed.
    empty_edge_log();
    // Without autostart, no timer is armed and no automatic connect follows.
    if (!read_autostart()) return;
    // Rounded to whole minutes, halves to even: below 3 holds up to 150000 ms exactly.
    double minutes = std::nearbyint(static_cast<double>(uptime) / 1000.0 / 60.0);
    // This holds only soon after system start, or after the 32-bit millisecond uptime wraps, about
    // every 49.7 days. Then the start handler runs at once and repeats every start_timer_interval,
    // 30 s by default.
    if (minutes < 3) {
        start_timerTimer();
        start_timer->set_enabled(true);
    }
    // Reached for every autostart, including long after system start.
    connection.arm_automatic_connect();
}

void Tzenservice::ServiceDestroy() { DosCommand1->stop(); }

// Paused is set only after stop() returns, so a stop that throws leaves the caller's value
// unchanged.
void Tzenservice::ServicePause(bool& Paused) {
    DosCommand1->stop();
    Paused = true;
}

void Tzenservice::ServiceShutdown() { DosCommand1->stop(); }

// Pause reports its own outcome, and shutdown stops the edge before ending. Stop and continue do
// no work here and only report.
platform::ControlOutcome Tzenservice::service_controller(platform::ServiceControl control) {
    using platform::ControlOutcome;
    using platform::ServiceControl;
    try {
        switch (control) {
        case ServiceControl::pause: {
            // Starts true so that the outcome follows whatever ServicePause leaves in it.
            bool paused = true;
            ServicePause(paused);
            return paused ? ControlOutcome::done : ControlOutcome::failed;
        }
        case ServiceControl::shutdown:
            ServiceShutdown();
            return ControlOutcome::ends_service;
        case ServiceControl::stop:
            return ControlOutcome::ends_service;
        case ServiceControl::continue_service:
            return ControlOutcome::done;
        }
    } catch (const std::exception& e) {
        // Only pause and shutdown run code that can throw, giving for example "Service failed on
        // pause: " followed by the error's message.
        system.log_service_failure(u"Service failed on " + std::u16string(control_name(control)) +
                                   u": " + error_message(e));
    }
    // A failed shutdown still ends the service; a failed pause leaves it as it was.
    return control == ServiceControl::shutdown ? ControlOutcome::ends_service
                                               : ControlOutcome::failed;
}

ConnectionState Tzenservice::snapshot() const { return connection.snapshot(); }

void Tzenservice::wait_for_mac_write_backs() { mac_write_back.wait_until_written(); }

// Starts at index 1. Every argument is tested against all three names; repeats are harmless and
// unknown arguments are ignored.
CommandLineSwitches parse_switches(const std::vector<std::u16string>& arguments) {
    CommandLineSwitches found;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::u16string& arg = arguments[i];
        if (arg.empty() || (arg[0] != u'-' && arg[0] != u'/')) continue;
        // Only one leading character is removed: "/Install" gives "install", but "--install" gives
        // "-install", which matches nothing.
        std::u16string name = lower_ascii(std::u16string_view(arg).substr(1));
        if (name == u"install") found.install = true;
        if (name == u"uninstall") found.uninstall = true;
        if (name == u"silent") found.silent = true;
    }
    return found;
}

}  // namespace zendra
