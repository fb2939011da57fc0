// The real zensrv program, started from a temporary program folder with a temporary data
// folder ("autostart" off, so it neither launches the client nor connects by itself).
// Binds UDP 1301 and 1302: the whole binary runs in a network namespace of its own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::uint8_t> utf16le(const std::u16string& text) {
    std::vector<std::uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return bytes;
}

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A UDP socket on 127.0.0.1 (port 0: any free one).
class Socket {
public:
    explicit Socket(std::uint16_t port = 0) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback(port);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Socket() { ::close(fd_); }
    bool bound() const { return bound_; }

    void send(const std::vector<std::uint8_t>& data, std::uint16_t port = 1301) const {
        sockaddr_in to = loopback(port);
        ::sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

    // The next datagram within `wait`, with its source port; false when none came.
    bool receive(std::chrono::milliseconds wait, std::vector<std::uint8_t>& data,
                 std::uint16_t* from_port = nullptr) const {
        timeval t{static_cast<time_t>(wait.count() / 1000),
                  static_cast<suseconds_t>((wait.count() % 1000) * 1000)};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
        data.assign(65536, 0);
        sockaddr_in from{};
        socklen_t n = sizeof from;
        ssize_t got = ::recvfrom(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&from), &n);
        if (got < 0) return false;
        data.resize(static_cast<std::size_t>(got));
        if (from_port) *from_port = ntohs(from.sin_port);
        return true;
    }

private:
    int fd_;
    bool bound_ = false;
};

// One run of the program.
class Process {
public:
    Process(const fs::path& program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment, const fs::path& output_dir) {
        std::vector<std::string> args{program.string()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_copy = environment;
        for (char** e = environ; *e; ++e) env_copy.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env_copy) envp.push_back(e.data());
        envp.push_back(nullptr);
        out_ = output_dir / "stdout.txt";
        err_ = output_dir / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~Process() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            wait(60s);
        }
    }

    // The exit status, or -1 while it runs after `limit`.
    int wait(std::chrono::milliseconds limit) {
        if (ended_) return status_;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return status_;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    void signal(int number) const { ::kill(pid_, number); }
    std::string out() const { return read_file(out_); }
    std::string err() const { return read_file(err_); }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = -1;
    fs::path out_, err_;
};

class Zensrv : public ::testing::Test {
protected:
    Zensrv() {
        char pattern[] = "/tmp/zensrv-e2e-XXXXXX";
        root_ = ::mkdtemp(pattern);
        program_dir_ = root_ / "program files";
        fs::create_directories(program_dir_);
        program_ = program_dir_ / "zensrv";
        fs::copy_file(ZENSRV, program_);
        write_file(root_ / "appdata" / "zendra" / "setting.ini", "[common]\r\nautostart=0\r\n");
        unit_dir_ = root_ / "units";
        fs::create_directories(unit_dir_);
        set_systemctl_exit(0);
    }
    ~Zensrv() override { fs::remove_all(root_); }

    // A stand-in service manager that records its arguments, one call a line.
    void set_systemctl_exit(int code) {
        write_file(root_ / "systemctl", "#!/bin/sh\necho \"$*\" >> '" + (root_ / "systemctl.log").string() +
                                            "'\nexit " + std::to_string(code) + "\n");
        fs::permissions(root_ / "systemctl", fs::perms::owner_all);
    }

    std::unique_ptr<Process> start(std::vector<std::string> arguments = {}, const char* output = "run") {
        fs::create_directories(root_ / output);
        return std::make_unique<Process>(
            program_, arguments,
            std::vector<std::string>{"ZENDRA_COMMON_APPDATA=" + (root_ / "appdata").string(),
                                      "ZENDRA_SYSTEMD_UNIT_DIR=" + unit_dir_.string(),
                                      "ZENDRA_SYSTEMCTL=" + (root_ / "systemctl").string(),
                                      "ZENDRA_REGISTRATION_SERVER=127.0.0.1:9",
                                      "ZENDRA_ECHO_SERVER=127.0.0.1:9"},
            root_ / output);
    }

    // Asks for the status until the first report comes: the service is then up.
    bool wait_until_up(const Socket& status) {
        std::vector<std::uint8_t> data;
        for (int i = 0; i < 60; ++i) {
            status.send(utf16le(u"command|getstatus"));
            if (status.receive(1s, data)) return true;
        }
        return false;
    }

    // Every datagram arriving within `wait`.
    static std::vector<std::vector<std::uint8_t>> drain(const Socket& s, std::chrono::milliseconds wait) {
        std::vector<std::vector<std::uint8_t>> all;
        std::vector<std::uint8_t> data;
        while (s.receive(wait, data)) all.push_back(data);
        return all;
    }

    std::string systemctl_log() { return read_file(root_ / "systemctl.log"); }

    fs::path root_, program_dir_, program_, unit_dir_;
};

TEST_F(Zensrv, AnswersGetstatusWithOneFreshReportFromPort1301) {
    write_file(program_dir_ / "edge.log", "from the last run\r\n");
    Socket status(1302);
    ASSERT_TRUE(status.bound());
    auto service = start();
    ASSERT_TRUE(wait_until_up(status));
    drain(status, 500ms);
    EXPECT_EQ(fs::file_size(program_dir_ / "edge.log"), 0u);

    status.send(utf16le(u"command|getstatus"));
    std::vector<std::uint8_t> report;
    std::uint16_t from = 0;
    ASSERT_TRUE(status.receive(10s, report, &from));
    EXPECT_EQ(report, utf16le(u"status|0|0.0.0.0|0.0.0.0||||"));
    EXPECT_EQ(from, 1301);
    EXPECT_TRUE(drain(status, 500ms).empty());

    service->signal(SIGTERM);
    EXPECT_EQ(service->wait(30s), 0);
}

TEST_F(Zensrv, SecondInstanceCannotBindAndEnds) {
    Socket status(1302);
    auto first = start({}, "first");
    ASSERT_TRUE(wait_until_up(status));
    auto second = start({}, "second");
    EXPECT_NE(second->wait(30s), 0);
    EXPECT_NE(second->err(), "");
    EXPECT_EQ(first->wait(0ms), -1) << "the first instance must go on running";
    first->signal(SIGINT);
    EXPECT_EQ(first->wait(30s), 0);
}

TEST_F(Zensrv, QueryAliveWithoutVirtualAddressGetsNoReply) {
    Socket status(1302);
    auto service = start();
    ASSERT_TRUE(wait_until_up(status));
    Socket asker;
    asker.send(utf16le(u"query alive"));
    std::vector<std::uint8_t> reply;
    EXPECT_FALSE(asker.receive(1500ms, reply));
}

TEST_F(Zensrv, OversizedAndMalformedDatagramsChangeNothing) {
    Socket status(1302);
    auto service = start();
    ASSERT_TRUE(wait_until_up(status));
    drain(status, 500ms);

    Socket sender;
    // Cut to 8192 bytes this would be a valid command: it must be dropped whole.
    std::vector<std::uint8_t> oversized = utf16le(u"command|getstatus");
    oversized.resize(8193, 0);
    sender.send(oversized);
    std::string utf8 = "command|getstatus";
    sender.send(std::vector<std::uint8_t>(utf8.begin(), utf8.end()));
    sender.send(utf16le(u"command|getstatus|"));
    sender.send(utf16le(u"command|connect|now"));
    sender.send(utf16le(u"\"command|getstatus"));
    sender.send({0x7C});
    EXPECT_TRUE(drain(status, 1500ms).empty());

    status.send(utf16le(u"command|getstatus"));
    auto reports = drain(status, 1500ms);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], utf16le(u"status|0|0.0.0.0|0.0.0.0||||"));
}

TEST_F(Zensrv, InstallWritesAndEnablesTheUnitAndUninstallRemovesIt) {
    auto install = start({"-InStAlL"}, "install");
    ASSERT_EQ(install->wait(60s), 0) << install->err();
    EXPECT_EQ(install->out(), "Service installed successfully\n");
    std::string unit = read_file(unit_dir_ / "zenservice.service");
    EXPECT_NE(unit.find("Description=videdoziv\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("ExecStart=\"" + program_.string() + "\"\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("User=root\n"), std::string::npos) << unit;
    // The client program started into the user's session must outlive a stop.
    EXPECT_NE(unit.find("\nKillMode=process\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("WantedBy=multi-user.target\n"), std::string::npos) << unit;
    EXPECT_EQ(systemctl_log(), "daemon-reload\nenable zenservice.service\n");

    auto uninstall = start({"x", "/silent", "/UNINSTALL"}, "uninstall");
    ASSERT_EQ(uninstall->wait(60s), 0) << uninstall->err();
    EXPECT_EQ(uninstall->out(), "");
    EXPECT_FALSE(fs::exists(unit_dir_ / "zenservice.service"));
    EXPECT_EQ(systemctl_log(),
              "daemon-reload\nenable zenservice.service\ndisable zenservice.service\ndaemon-reload\n");
}

TEST_F(Zensrv, FailedInstallIsReportedEvenWhenSilent) {
    set_systemctl_exit(1);
    auto install = start({"/install", "-SILENT"}, "install");
    EXPECT_EQ(install->wait(60s), 1);
    EXPECT_EQ(install->out(), "");
    EXPECT_NE(install->err().find("Service \"videdoziv\" failed to install with error:"), std::string::npos)
        << install->err();
}

TEST_F(Zensrv, InstallWhileTheServiceRunsInstallsNothing) {
    Socket status(1302);
    auto service = start({}, "service");
    ASSERT_TRUE(wait_until_up(status));
    auto install = start({"-install"}, "install");
    EXPECT_NE(install->wait(30s), 0);
    EXPECT_FALSE(fs::exists(unit_dir_ / "zenservice.service"));
    EXPECT_EQ(systemctl_log(), "");
}

TEST_F(Zensrv, PauseAndContinueKeepTheServiceAnswering) {
    Socket status(1302);
    auto service = start();
    ASSERT_TRUE(wait_until_up(status));
    service->signal(SIGUSR1);
    service->signal(SIGUSR2);
    drain(status, 500ms);
    status.send(utf16le(u"command|getstatus"));
    std::vector<std::uint8_t> report;
    EXPECT_TRUE(status.receive(10s, report));
    EXPECT_EQ(service->wait(0ms), -1);
}

}  // namespace
