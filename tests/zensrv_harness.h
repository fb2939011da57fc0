// Running the real zensrv for a test: a temporary program folder holding a copy of the
// program and whatever stand-ins the test puts next to it, a temporary data folder with the
// network "games" as the current one and automatic start off, and the client program's end
// of the control channel (commands from 127.0.0.1, status reports on UDP 1302).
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

namespace zendra::testing {

// A UDP socket bound to 127.0.0.1 on one port.
class UdpReceiver {
public:
    explicit UdpReceiver(std::uint16_t port);
    ~UdpReceiver();
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    // The next datagram within `limit`.
    std::optional<std::string> receive(std::chrono::milliseconds limit);
    void send_to(std::uint16_t port, const std::string& bytes);

private:
    int fd_ = -1;
};

std::string utf16le(std::u16string_view text);
std::u16string from_utf16le(const std::string& bytes);

// A status report cut into its fields at "|".
struct Report {
    std::u16string text;
    std::vector<std::u16string> fields;
    const std::u16string& state() const { return fields.at(1); }
    const std::u16string& status_text() const { return fields.at(6); }
    const std::u16string& error_text() const { return fields.at(7); }
};
Report parse_report(const std::u16string& text);

std::string read_file(const std::filesystem::path& path);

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
    // The next report that `accept` takes, within `limit`. Reports in between are passed
    // over: the service also reports every 10 s, repeating the state of that moment.
    std::optional<Report> report_where(const std::function<bool(const Report&)>& accept,
                                       std::chrono::milliseconds limit = std::chrono::seconds(90));
    std::optional<Report> report_in_state(std::u16string_view state,
                                          std::chrono::milliseconds limit = std::chrono::seconds(90));
    // The next report of any kind.
    std::optional<Report> next_report(std::chrono::milliseconds limit);

    const std::u16string digest;
    std::filesystem::path root;
    std::filesystem::path program_dir;
    UdpReceiver status{1302};

private:
    UdpReceiver client_{40000};
    pid_t pid_ = -1;
};

}  // namespace zendra::testing
