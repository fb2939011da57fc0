// Round trips of "command|getstatus" to a running zensrv on loopback: one request in flight
// at a time, each answered by one status report on 127.0.0.1:1302. Reports the median and
// the 99th percentile of the round-trip time.
//
// Binds 1301 (zensrv) and 1302: run it in a network namespace of its own, e.g.
//   scripts/in-netns.sh build/bench/bin/getstatus_bench
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// zensrv started from the benchmark's own folder with a throw-away data folder.
class Service {
public:
    Service() {
        char pattern[] = "/tmp/zensrv-bench-XXXXXX";
        root_ = ::mkdtemp(pattern);
        fs::create_directories(root_ / "zendra");
        std::ofstream(root_ / "zendra" / "setting.ini") << "[common]\r\nautostart=0\r\n";
        std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "zensrv").string();
        std::string data = "ZENDRA_COMMON_APPDATA=" + root_.string();
        std::vector<char*> env{data.data()};
        for (char** e = environ; *e; ++e) env.push_back(*e);
        env.push_back(nullptr);
        char* argv[] = {program.data(), nullptr};
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv, env.data()) != 0) pid_ = -1;
    }
    ~Service() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        fs::remove_all(root_);
    }
    bool started() const { return pid_ > 0; }

private:
    fs::path root_;
    pid_t pid_ = -1;
};

std::vector<std::uint8_t> getstatus_datagram() {
    std::vector<std::uint8_t> bytes;
    for (char16_t c : std::u16string(u"command|getstatus")) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return bytes;
}

// One request and its report; false when no report came within a second.
bool round_trip(int fd, const std::vector<std::uint8_t>& request) {
    static const sockaddr_in service = loopback(1301);
    ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&service), sizeof service);
    char report[8192];
    return ::recv(fd, report, sizeof report, 0) > 0;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

void BM_GetstatusRoundTrip(benchmark::State& state) {
    Service service;
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in status = loopback(1302);
    if (!service.started() || ::bind(fd, reinterpret_cast<sockaddr*>(&status), sizeof status) != 0) {
        state.SkipWithError("cannot start zensrv or bind 127.0.0.1:1302 (run in a network namespace)");
        return;
    }
    timeval wait{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const auto request = getstatus_datagram();
    bool up = false;
    for (int i = 0; i < 60 && !up; ++i) up = round_trip(fd, request);
    if (!up) {
        state.SkipWithError("zensrv did not answer");
        ::close(fd);
        return;
    }
    std::vector<double> micros;
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        if (!round_trip(fd, request)) {
            state.SkipWithError("a report was lost");
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
    }
    if (!micros.empty()) {
        state.counters["median_us"] = percentile(micros, 0.5);
        state.counters["p99_us"] = percentile(micros, 0.99);
    }
    ::close(fd);
}

BENCHMARK(BM_GetstatusRoundTrip)->Iterations(20000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
