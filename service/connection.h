// The service's connection: the state its handlers share (the `unit` variables), the two
// timers that follow it (`keeptimer` the registration, `auto_connect_timer` the automatic
// connect) and the status report that shows it, behind one lock. Tzenservice owns one and
// reaches the state only through the operations below, each named after what it does to
// the connection and written once, all in connection.cpp. The connect attempt that calls
// them is in connect.cpp, the edge supervision in edge_supervision.cpp.
//
// Threads: the main thread calls everything but the edge steps; the edge runner's reading
// thread calls take_edge_line and edge_ended; any thread may take a snapshot.
//
// The lock is one plain mutex. Each public operation takes it for its whole step and calls
// nothing that takes it again; the private ..._locked pieces are called with it held. A
// step holds it while it changes the state, switches the timers (which never wait) and
// sends its status report: one datagram to the address literal 127.0.0.1, which the system
// takes at once. Sending under the lock is what keeps the reports in the order of the
// changes they show and makes each report show one moment; the edge's steps, reports
// included, interleave with nothing on the main thread. No file, name lookup, HTTP request,
// process wait or EdgeRunner::stop happens under it, so the reading thread can always take
// it, and the edge's end handler completes while another thread waits in stop().
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/timer.h"
#include "platform/udp_server.h"

namespace zendra {

inline constexpr std::uint16_t status_port = 1302;  // the client program's status listener

// The connection state, with the names its handlers know it by.
struct ConnectionState {
    bool connected = false;
    bool connecting = false;
    std::u16string status_text;
    std::u16string error_text;
    std::u16string sess_id;
    std::u16string current_net;
    std::u16string virtual_ip;    // dotted text; "0.0.0.0" while there is none
    std::u16string virtual_mask;  // dotted text; "0.0.0.0" while there is none
    std::u16string stored_mac;    // the current network's saved `mac`
    std::u16string edge_mac;      // the MAC address the edge printed last (17 characters)
};

// What one output line of the edge says, found before the lock is taken.
struct EdgeLine {
    bool acknowledged = false;      // "REGISTER_SUPER_ACK"
    bool adapter_missing = false;   // "No Windows tap device found!"
    bool supernode_silent = false;  // "Supernode not responding!"
    std::u16string mac;             // the MAC text of a well-formed MAC line, else empty
};

// A MAC address the edge printed that differs from the network's saved one.
struct MacToWrite {
    std::u16string net;
    std::u16string mac;
};

class Connection {
public:
    // Reports go out through `socket` (the control channel's) to 127.0.0.1:status_port.
    Connection(platform::Timer& keeptimer, platform::Timer& auto_connect_timer,
               platform::UdpServer& socket);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The state of one moment, as a copy.
    ConnectionState snapshot() const;
    // One status report of the state as it is (statusTimerTimer).
    void report();

    // The service's start: not connected, no address or mask, no saved MAC.
    void reset();
    // The automatic connect: armed at the start, stopped by the control channel's commands,
    // given its repeat interval by each tick that starts an attempt.
    void arm_automatic_connect();
    void stop_automatic_connect();
    void repeat_automatic_connect(std::chrono::milliseconds interval);
    // The "disconnect" command, before it stops the edge: no keep-alive and no automatic
    // connect.
    void stop_keepalive_and_automatic_connect();

    // The connect attempt, on the main thread only.
    bool attempt_running() const;
    void begin_attempt();
    // The network it joins, named before its section is read, and the MAC saved for it.
    void name_network(const std::u16string& net);
    void take_stored_mac(const std::u16string& mac);
    // Nothing to join: both texts say `text`, the report leaves while the attempt still
    // runs (state "2"), then the attempt is over.
    void refuse_attempt(std::u16string_view text);
    // The status text says what the attempt does now; reported.
    void report_progress(std::u16string_view status_text);
    // A failure of the attempt, reported when the attempt ends.
    void note_failure(std::u16string_view status_text, std::u16string_view error_text);
    // An accepted registration reply: its session before the reply is tested, then the
    // address and mask of a valid one, which switch the keep-alive on. They are what the
    // edge about to start runs with.
    void take_session(const std::u16string& sess_id);
    void take_address(const std::u16string& ip, const std::u16string& mask);
    // A registration that ends before its edge runs leaves nothing behind (the edge's end
    // does the same once an edge runs).
    void forget_registration();
    // The attempt is over: reported. abandon_attempt: over without a report, when a
    // failure of the settings goes to the caller.
    void end_attempt();
    void abandon_attempt();

    // The edge supervision, on the edge's reading thread: one line, and the edge's end,
    // each one step with its reports. A line returns the MAC write-back it asks for. A
    // failure line drops the address, mask and session from the state while the edge runs
    // on; an acknowledgement from that edge afterwards puts back those it was started with,
    // so that "connected" is never reported without them.
    std::optional<MacToWrite> take_edge_line(const EdgeLine& line);
    void edge_ended();

private:
    void report_locked();
    // The supernode acknowledged the registration.
    void mark_connected_locked();
    // The edge failed: its text in both texts, the registration dropped.
    void edge_failed_locked(std::u16string_view text);
    // Not connected, no session, no keep-alive, no address or mask.
    void drop_registration_locked();

    // The registration an edge is started with: from the attempt's take_address until the
    // edge ends, the attempt fails before it runs, or the next attempt begins.
    struct EdgeRegistration {
        std::u16string sess_id;
        std::u16string virtual_ip;
        std::u16string virtual_mask;
    };

    platform::Timer& keeptimer_;
    platform::Timer& auto_connect_timer_;
    platform::UdpServer& socket_;

    mutable std::mutex mutex_;
    ConnectionState unit_;  // guarded by mutex_, as are the switches of both timers
    std::optional<EdgeRegistration> edge_registration_;  // guarded by mutex_
};

}  // namespace zendra
