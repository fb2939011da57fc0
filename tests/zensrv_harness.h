// Running the real zensrv for a test: a temporary program folder holding a copy of the
// program and whatever stand-ins the test puts next to it, a temporary data folder with the
// network "games" as the current one and automatic start off, and the client program's end
// of the control channel (commands from 127.0.0.1, status reports on UDP 1302). Its pieces
// (loopback UDP sockets, the UTF-16LE wire form, child processes) serve tests and
// benchmarks that set zensrv up in other ways.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fakes/test_files.h"

namespace zendra::testing {

// A UDP socket bound to 127.0.0.1 on one port (0: any free one); throws when it cannot bind.
class UdpReceiver {
public:
    explicit UdpReceiver(std::uint16_t port);
    ~UdpReceiver();
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    // The next datagram within `limit`, whole; `from_port` takes the port it came from.
    std::optional<std::string> receive(std::chrono::milliseconds limit,
                                       std::uint16_t* from_port = nullptr);
    void send_to(std::uint16_t port, const std::string& bytes);

private:
    int fd_ = -1;
    std::chrono::milliseconds limit_{-1};
    std::vector<char> buffer_ = std::vector<char>(65536);  // the largest UDP datagram
};

std::string utf16le(std::u16string_view text);
std::u16string from_utf16le(const std::string& bytes);

// Sends "command|getstatus" from `asker` to zensrv (1301) until a first datagram comes to
// `status` (the same socket may do both): zensrv is then up. False when none came within a
// minute.
bool await_first_report(UdpReceiver& asker, UdpReceiver& status);

// Sends "command|connect" from `socket` to zensrv as a fence and returns the datagrams that
// reach `socket` before the first status report in state "2", the report of that connect
// attempt (or, with no network to join, of its refusal); nothing when that report does not
// come within a minute. zensrv takes its datagrams one at a time in the order they come and
// sends what one asks for before it takes the next, so whatever a datagram sent earlier
// brings about arrives before the fence: a reply missing from the result never comes. For
// a zensrv with no connect attempt of its own under way. `from_ports` takes the port each
// datagram came from.
std::optional<std::vector<std::string>> datagrams_before_fence(
    UdpReceiver& socket, std::vector<std::uint16_t>* from_ports = nullptr);

// One run of a program, started with an argument vector. The `environment` entries
// ("NAME=value") come before, and so win over, the test's own; given an `output_dir`, the
// program's standard output and error go to files there. Stopped when the object goes.
class ChildProcess {
public:
    explicit ChildProcess(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments = {},
                          const std::vector<std::string>& environment = {},
                          const std::filesystem::path& output_dir = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Waits up to `limit` for the end: the exit status (128 + the signal when killed by one),
    // or nothing while it runs on.
    std::optional<int> wait(std::chrono::milliseconds limit);
    // Signals the program while it runs; not after its end was collected, as its process
    // number may then belong to another process.
    void signal(int signal_number);
    // SIGTERM, and SIGKILL when it has not ended within 30 s.
    void stop();
    std::string out() const;
    std::string err() const;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path out_, err_;
};

// A status report cut into its fields at "|".
struct Report {
    std::u16string text;
    std::vector<std::u16string> fields;
    const std::u16string& state() const { return fields.at(1); }
    const std::u16string& status_text() const { return fields.at(6); }
    const std::u16string& error_text() const { return fields.at(7); }
};
Report parse_report(const std::u16string& text);

// The client program's end of the status reports: UDP 127.0.0.1:1302.
class StatusListener {
public:
    // The next report that `accept` takes, within `limit`. Reports in between are passed
    // over: the service also reports every 10 s, repeating the state of that moment.
    std::optional<Report> report_where(const std::function<bool(const Report&)>& accept,
                                       std::chrono::milliseconds limit = std::chrono::seconds(90));
    std::optional<Report> report_in_state(
        std::u16string_view state, std::chrono::milliseconds limit = std::chrono::seconds(90));
    // The next report of any kind.
    std::optional<Report> next_report(std::chrono::milliseconds limit);

    UdpReceiver socket{1302};
};

// Makes `appdata` the all-users app-data folder of this process (and of the programs it
// starts) and stores there the network "games", with the digest of the password "secret",
// as the current one; automatic connect is off.
void use_games_data_folder(const std::filesystem::path& appdata);

class ZensrvRun {
public:
    // The network "games" with the digest of the password "secret" is stored and current.
    ZensrvRun();
    ~ZensrvRun();
    ZensrvRun(const ZensrvRun&) = delete;
    ZensrvRun& operator=(const ZensrvRun&) = delete;

    // Copies a program (keeping its permissions) into the program folder under `name`.
    void put_program(const std::string& name, const std::filesystem::path& source);
    // Starts zensrv and waits until it answers "getstatus"; false when it never does.
    bool start();
    void stop();
    // Sends a service control signal to the running zensrv.
    void signal(int signal_number);
    // Waits up to `limit` for zensrv to end: its exit status, or nothing while it runs on.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit);

    void command(std::u16string_view name);
    // As StatusListener's.
    std::optional<Report> report_where(const std::function<bool(const Report&)>& accept,
                                       std::chrono::milliseconds limit = std::chrono::seconds(90)) {
        return status.report_where(accept, limit);
    }
    std::optional<Report> report_in_state(
        std::u16string_view state, std::chrono::milliseconds limit = std::chrono::seconds(90)) {
        return status.report_in_state(state, limit);
    }
    std::optional<Report> next_report(std::chrono::milliseconds limit) {
        return status.next_report(limit);
    }

    const std::u16string digest;
    std::filesystem::path root;
    std::filesystem::path program_dir;
    StatusListener status;

private:
    UdpReceiver client_{40000};
    std::optional<ChildProcess> zensrv_;
};

}  // namespace zendra::testing
