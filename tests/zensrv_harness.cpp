/*
 * Test helpers that drive a zensrv process over loopback UDP. UdpReceiver wraps one bound socket,
 * and the UTF-16LE converters build and read the datagrams the service speaks. await_first_report
 * and datagrams_before_fence send commands to port 1301 and read what the service sends back.
 * ChildProcess starts and reaps a program with its output caught in files. ZensrvRun builds a
 * temporary program and data folder, starts zensrv there and sends it commands. StatusListener
 * filters the parsed reports it receives.
 */
#include "tests/zensrv_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "common/digest.h"
#include "common/iniUnit.h"
#include "platform/data_folder.h"

extern char** environ;

namespace zendra::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

UdpReceiver::UdpReceiver(std::uint16_t port) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(port);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd_);
        throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(port));
    }
}

UdpReceiver::~UdpReceiver() { close(fd_); }

std::optional<std::string> UdpReceiver::receive(std::chrono::milliseconds limit,
                                                std::uint16_t* from_port) {
    // Benchmarks receive in their measured loop: the time limit is set only when it changes.
    if (limit != limit_) {
        // Splits milliseconds into whole seconds and microseconds: 1500 ms becomes 1 s and 500000
        // µs.
        timeval wait{static_cast<time_t>(limit.count() / 1000),
                     static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        limit_ = limit;
    }
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    ssize_t n = recvfrom(fd_, buffer_.data(), buffer_.size(), 0, reinterpret_cast<sockaddr*>(&from),
                         &from_size);
    // When the timeout passes, recvfrom fails, so a wait with nothing arriving returns nullopt.
    if (n < 0) return std::nullopt;
    if (from_port) *from_port = ntohs(from.sin_port);
    return std::string(buffer_.data(), static_cast<std::size_t>(n));
}

void UdpReceiver::send_to(std::uint16_t port, const std::string& bytes) {
    sockaddr_in address = loopback(port);
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address),
           sizeof address);
}

// Low byte first, as little-endian requires: u'|' (0x7C) becomes the two bytes 0x7C 0x00.
std::string utf16le(std::u16string_view text) {
    std::string bytes;
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

std::u16string from_utf16le(const std::string& bytes) {
    std::u16string text;
    // Reads whole pairs only; an odd last byte is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text += static_cast<char16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                      static_cast<std::uint8_t>(bytes[i + 1]) << 8);
    }
    return text;
}

// Up to 300 rounds of 200 ms, about 60 s, asking for the status each round. Any datagram at all
// counts as the first report.
bool await_first_report(UdpReceiver& asker, UdpReceiver& status) {
    for (int i = 0; i < 300; ++i) {
        asker.send_to(1301, utf16le(u"command|getstatus"));
        if (status.receive(200ms)) return true;
    }
    return false;
}

std::optional<std::vector<std::string>> datagrams_before_fence(
    UdpReceiver& socket, std::vector<std::uint16_t>* from_ports) {
    // A connect request makes the service send a report in state 2; that report is the fence.
    // Anything the service sent earlier on this socket arrives ahead of it.
    socket.send_to(1301, utf16le(u"command|connect"));
    const std::string fence = utf16le(u"status|2|");
    std::vector<std::string> before;
    std::uint16_t from = 0;
    // Returns nullopt if 60 s pass with nothing received. Ports are recorded only for datagrams
    // kept before the fence, so the two lists stay the same length.
    while (auto datagram = socket.receive(60s, &from)) {
        if (datagram->starts_with(fence)) return before;
        before.push_back(std::move(*datagram));
        if (from_ports) from_ports->push_back(from);
    }
    return std::nullopt;
}

ChildProcess::ChildProcess(const fs::path& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment,
                           const fs::path& output_dir) {
    std::vector<std::string> args{program.string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = environment;
    // The given settings are placed ahead of the inherited environment.
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With no output folder the child shares this process's standard output and error, and out()
    // and err() then return empty text.
    if (!output_dir.empty()) {
        out_ = output_dir / "stdout.txt";
        err_ = output_dir / "stderr.txt";
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    }
    // A pid of -1 makes wait, signal and stop do nothing.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() { stop(); }

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0 && !status_) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Mirrors the shell's convention: a child ended by SIGTERM (15) reports 143.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(20ms);
    }
    return status_;
}

void ChildProcess::signal(int signal_number) {
    // Only a child not yet reaped is signalled, so a pid already given back to the system is never
    // reused here.
    if (pid_ > 0 && !status_) kill(pid_, signal_number);
}

// Asks politely first; after 30 s without an exit, kills the child and waits for it without a
// limit, recording 137.
void ChildProcess::stop() {
    if (pid_ <= 0 || status_) return;
    signal(SIGTERM);
    if (wait(30s)) return;
    signal(SIGKILL);
    waitpid(pid_, nullptr, 0);
    status_ = 128 + SIGKILL;
}

std::string ChildProcess::out() const { return out_.empty() ? std::string() : read_file(out_); }
std::string ChildProcess::err() const { return err_.empty() ? std::string() : read_file(err_); }

Report parse_report(const std::u16string& text) {
    Report report{text, {}};
    std::size_t start = 0;
    for (;;) {
        std::size_t bar = text.find(u'|', start);
        // When no bar is left, the count is huge and substr takes the rest. "a||b" yields "a", ""
        // and "b", and a trailing bar yields an empty last field.
        report.fields.push_back(text.substr(start, bar - start));
        if (bar == std::u16string::npos) break;
        start = bar + 1;
    }
    return report;
}

void use_games_data_folder(const fs::path& appdata) {
    fs::create_directories(appdata);
    ::setenv("ZENDRA_COMMON_APPDATA", appdata.c_str(), 1);
    // Only commands start attempts here: the automatic connect stays off.
    IniFile(get_data_dir() + platform::path_separator + u"setting.ini")
        .write_bool(u"common", u"autostart", false);
    // Records "games" as the current network, with a record whose password is the digest of
    // "secret".
    write_current_net(u"games");
    netset record;
    record.passwd = network_password_digest(u"games", u"secret");
    write_net(u"games", record);
}

ZensrvRun::ZensrvRun() : digest(network_password_digest(u"games", u"secret")) {
    char pattern[] = "/tmp/zensrv-run-XXXXXX";
    // mkdtemp fills in the X's of pattern in place, and root is taken from the filled-in name.
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    root = pattern;
    program_dir = root / "program";
    fs::create_directories(program_dir);
    fs::copy_file(ZENSRV, program_dir / "zensrv");
    use_games_data_folder(root / "appdata");
}

ZensrvRun::~ZensrvRun() {
    // The process is stopped before its folder is removed; the error code keeps a failed removal
    // from throwing out of the destructor.
    stop();
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

void ZensrvRun::put_program(const std::string& name, const fs::path& source) {
    fs::copy_file(source, program_dir / name, fs::copy_options::overwrite_existing);
}

bool ZensrvRun::start() {
    zensrv_.emplace(program_dir / "zensrv");
    // False if the process did not start or the service sent nothing within about 60 s.
    return zensrv_->started() && await_first_report(client_, status.socket);
}

void ZensrvRun::stop() { zensrv_.reset(); }

void ZensrvRun::signal(int signal_number) {
    if (zensrv_) zensrv_->signal(signal_number);
}

std::optional<int> ZensrvRun::wait_for_exit(std::chrono::milliseconds limit) {
    return zensrv_ ? zensrv_->wait(limit) : std::nullopt;
}

void ZensrvRun::command(std::u16string_view name) {
    client_.send_to(1301, utf16le(u"command|" + std::u16string(name)));
}

std::optional<Report> StatusListener::next_report(std::chrono::milliseconds limit) {
    auto bytes = socket.receive(limit);
    if (!bytes) return std::nullopt;
    return parse_report(from_utf16le(*bytes));
}

std::optional<Report> StatusListener::report_where(const std::function<bool(const Report&)>& accept,
                                                   std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The deadline is checked only between 200 ms receives, so a call can run up to 200 ms past
    // its limit.
    while (std::chrono::steady_clock::now() < deadline) {
        auto report = next_report(200ms);
        if (report && report->fields.size() == 8 && accept(*report)) return report;
    }
    return std::nullopt;
}

std::optional<Report> StatusListener::report_in_state(std::u16string_view state,
                                                      std::chrono::milliseconds limit) {
    return report_where([&](const Report& r) { return r.state() == state; }, limit);
}

}  // namespace zendra::testing
