// The connection service zensrv: its one service object `Tzenservice`, the object's eight
// components, and the connection state that all its handlers share.
//
// Threads
// - Main thread: the event loop. Every timer event and every control datagram
//   (IdUDPServer1UDPRead, handed over by the UDP listener thread, which waits until the
//   handler has returned) runs here, as do the connect attempt and ServiceDestroy. While an
//   HTTP request of a connect attempt waits, the main thread keeps handling its events, so
//   timer events and datagrams run nested inside the attempt. An attempt started by the
//   "connect" command is never interrupted by another command: the listener is still
//   waiting for that command's handler, so nothing more is handed over until it returns.
// - Service thread (ServiceApplication): ServicePause and ServiceShutdown.
// - Reading thread of DosCommand1 (one per edge run): DosCommand1NewLine and
//   DosCommand1Terminated, with their timer switches and status reports.
//
// Shared state, grouped by what guards it
// - The connection state (the `unit` variables), the switches of `keeptimer` and
//   `auto_connect_timer`, and the status report belong to `connection` (connection.h),
//   which says once how its lock is held: each step's changes with its report, no waits.
// - The edge log lines: `edge_log`, guarded by `edge_log_mutex`, which is held only to add,
//   take or put back lines; "edge.log" is written without it.
// - The MAC write-back to "nets.ini": `mac_write_back`, which writes on a thread of its own.
// - The settings lock (platform::ProfileLock on "nets.ini") is held for one record's
//   read-change-write only: the connect attempt's connect time and the MAC write-back. No
//   network or process wait happens under it.
// - Nobody holds a lock across DosCommand1->stop(), an HTTP request or any other wait that
//   runs nested handlers or waits for another thread: the reading thread may then always
//   take the connection's lock, so its end handler completes while the main or service
//   thread waits in stop().
// - DosCommand1->stop() handles concurrent callers itself; a stop issued while one is in
//   progress waits for the same run and never stops it twice. stop() runs no nested
//   handlers on the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/iniUnit.h"
#include "platform/console_session.h"
#include "platform/date_time_text.h"
#include "platform/edge_runner.h"
#include "platform/http_client.h"
#include "platform/service_framework.h"
#include "platform/timer.h"
#include "platform/udp_server.h"
#include "service/connection.h"
#include "service/edge_log.h"
#include "service/mac_write_back.h"
#include "service/registration.h"

namespace zendra {

// The service's fixed numbers, kept in one place. Tests build the service with shorter
// intervals.
struct ServiceSettings {
    std::chrono::milliseconds start_timer_interval{30000};
    std::chrono::milliseconds auto_connect_interval{20000};         // first automatic attempt
    std::chrono::milliseconds auto_connect_repeat_interval{60000};  // set by each attempt tick
    std::chrono::milliseconds keeptimer_interval{180000};
    std::chrono::milliseconds status_interval{10000};
    std::chrono::milliseconds log_interval{60000};
    // The connect attempt's pause between its two requests; the main thread handles
    // nothing meanwhile.
    std::chrono::milliseconds connect_pause{3000};
    // How long the MAC write-back lets the edge's next lines go first (mac_write_back.h).
    std::chrono::milliseconds mac_write_back_settle_time = MacWriteBack::default_settle_time;
};

inline constexpr std::uint16_t control_port = 1301;  // control channel, source of all sends
inline constexpr char16_t service_name[] = u"zenservice";
inline constexpr char16_t service_display_name[] = u"videdoziv";

// The eight components, in the order the service object creates them.
struct TzenserviceComponents {
    std::unique_ptr<platform::Timer> start_timer;
    std::unique_ptr<platform::Timer> auto_connect_timer;
    std::unique_ptr<platform::EdgeRunner> DosCommand1;
    std::unique_ptr<platform::HttpClient> HttpCli1;
    std::unique_ptr<platform::Timer> keeptimer;
    std::unique_ptr<platform::UdpServer> IdUDPServer1;  // already bound to control_port
    std::unique_ptr<platform::Timer> statusTimer;
    std::unique_ptr<platform::Timer> log_timer;
};

// The real components; throws OSError when port 1301 cannot be bound.
TzenserviceComponents make_components();

// The system calls the lifecycle handlers make, replaceable by tests.
struct ServiceSystem {
    std::function<std::uint32_t()> uptime;  // milliseconds since the system started, wrapping
    std::function<bool(std::u16string_view)> set_current_directory;
    // The local date and time: the connect time a connect attempt saves with the network.
    std::function<platform::DateTimeParts()> local_time;
    std::u16string program_directory;  // the folder of the program file
    // Where an error escaping a main-thread handler ends up (the event log, under the
    // program file's name).
    std::function<void(std::u16string_view)> log_error;
    // Where a failed pause or shutdown ends up (the event log, under the service's name).
    std::function<void(std::u16string_view)> log_service_failure;
    // The client program's mutex, the console session and the starts in it (the launcher).
    std::shared_ptr<platform::ConsoleSessions> console_sessions = platform::make_console_sessions();
};

// The real system calls and event log.
ServiceSystem make_service_system();

class Tzenservice {
public:
    // Sets the components' design settings, binds their events to the handlers and starts
    // the UDP listener; statusTimer and log_timer run from here. ServiceCreate is the
    // caller's next step.
    Tzenservice(TzenserviceComponents components, ServiceSystem system,
                ServiceSettings settings = {});
    // Runs ServiceDestroy, then the components go.
    ~Tzenservice();
    Tzenservice(const Tzenservice&) = delete;
    Tzenservice& operator=(const Tzenservice&) = delete;

    // Handlers, in the declaration order of the service object.
    void ServiceCreate();
    void start_timerTimer();
    void ServiceDestroy();
    void auto_connect_timerTimer();
    void connect_to(const std::u16string& netname);
    void keeptimerTimer();
    void DosCommand1Terminated();
    void DosCommand1NewLine(const std::u16string& NewLine, platform::OutputType OutputType);
    void statusTimerTimer();  // never throws
    void IdUDPServer1UDPRead(const std::vector<std::uint8_t>& AData, const platform::UdpPeer& peer);
    void ServicePause(bool& Paused);
    void ServiceShutdown();
    void log_timerTimer();
    // At the service's end, once the edge is stopped: the lines still held for the next
    // flush go to "edge.log" too. Failures go to the event log.
    void flush_edge_log_at_end();

    // The service framework's entry for a control taken on the service thread. Failures of
    // pause and shutdown are logged as "Service failed on %s: %s"; a failed pause leaves
    // the service running, a failed shutdown still ends it.
    platform::ControlOutcome service_controller(platform::ServiceControl control);

    // The connection state of one moment, as a copy.
    ConnectionState snapshot() const;
    // Returns once the MAC addresses the edge printed so far are in "nets.ini", as a connect
    // attempt does before it reads the settings.
    void wait_for_mac_write_backs();

private:
    void run_in_user_session(const std::u16string& program);
    // One MAC write-back: the network's record read whole, its `mac` replaced, written back.
    void write_back_mac(const std::u16string& net, const std::u16string& mac);
    // A main-thread timer event: an escaping error goes to the event log.
    void bind_timer(platform::Timer& timer, void (Tzenservice::*handler)());
    // The "connect" command: a connect attempt whose failure also goes to the event log.
    void connect_command();
    // The connect attempt's steps (connect.cpp). prepare_network: false, with the report
    // sent, when there is nothing to join.
    bool prepare_network(const std::u16string& netname, netset& record, std::u16string& net_name);
    // Reads the network's record and, when it has something to join (a name and a password
    // digest), saves it again with the time of this attempt; false when it has not. One
    // read-change-write under the settings lock.
    bool stamp_connect_time(const std::u16string& net_name, netset& record);
    void register_network(const netset& record, const std::u16string& net_name,
                          std::uint32_t public_address);
    void start_edge(const RegistrationReply& reply, const netset& record,
                    const std::u16string& net_name);

    // Components.
    std::unique_ptr<platform::Timer> start_timer;
    std::unique_ptr<platform::Timer> auto_connect_timer;
    std::unique_ptr<platform::EdgeRunner> DosCommand1;
    std::unique_ptr<platform::HttpClient> HttpCli1;
    std::unique_ptr<platform::Timer> keeptimer;
    std::unique_ptr<platform::UdpServer> IdUDPServer1;
    std::unique_ptr<platform::Timer> statusTimer;
    std::unique_ptr<platform::Timer> log_timer;

    const ServiceSettings settings;
    const ServiceSystem system;

    // The connection state, with the timer switches and reports that go with it.
    Connection connection;

    std::mutex edge_log_mutex;
    EdgeLogLines edge_log;  // guarded by edge_log_mutex

    // The failure of the "connect" command that went to the event log last, until an
    // attempt gets past it. Main thread only.
    std::u16string logged_connect_failure;

    // Writes the MAC addresses the edge prints into "nets.ini", in order, off the edge's
    // reading thread and without a lock of ours. Destroyed first, so what it still holds is
    // written with the system calls in place.
    MacWriteBack mac_write_back;
};

// Runs the adapter switch program "path" with `parameters` and waits for it to end; false
// when it could not be started.
bool run_and_wait(const std::u16string& path, const std::u16string& parameters, std::uint16_t show);

// The message of an error for the event log or the user.
std::u16string error_message(const std::exception& e);

// Service registration switches of the command line.
struct CommandLineSwitches {
    bool install = false;
    bool uninstall = false;
    bool silent = false;
};

// "INSTALL", "UNINSTALL" and "SILENT" after "-" or "/", in any letter case, anywhere among
// the arguments (argv[0], the program, is not looked at).
CommandLineSwitches parse_switches(const std::vector<std::u16string>& arguments);

}  // namespace zendra
