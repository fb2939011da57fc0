// From the edge printing its registration acknowledgement to the "1" status report arriving
// on 127.0.0.1:1302. The service object runs in this process on its real components (edge
// runner, UDP server on 1301, HTTP client) with fake echo and registration servers; each
// sample is one connect attempt (without its pause) whose stand-in edge prints a new MAC
// address, as Debian's n2n edge does at every start, then the acknowledgement at once, and
// notes the moment of that print (CLOCK_MONOTONIC, shared with this process). The MAC line
// before it sends the address to "nets.ini" (the write-back) in the sampled window. The
// measured path is the edge's output pipe, the runner's reading thread and line cutting,
// the line handler with its lock, and the report's send and delivery. Reports the median
// and the 99th percentile.
//
// Next to it, the floor: the same stand-in edge and the same hops with nothing of the
// service's in them, so each run shows what this machine's wake-ups and loopback cost at
// least.
//
// Binds 1301 and 1302: run it in a network namespace of its own, e.g.
//   scripts/in-netns.sh build/bench/bench-program/ack_report_bench
// (it lives in a folder of its own next to its stand-in "edge2.exe").
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "service/zensrvunit.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/zensrv_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char registration_reply[] = R"({"/dhcp.php": {"headers": ["ERROR: 0",
    "SESS: 5f2b9c0d8e7a41b3a6c4d2e1f0a9b8c7", "IPADDR: 177603335", "NETMASK: 255.255.255.0",
    "SN: 2130706433"]}})";

// A folder of its own for a stand-in edge to run in; it becomes the current folder.
class EdgeFolder {
public:
    EdgeFolder() {
        char pattern[] = "/tmp/ack-bench-XXXXXX";
        root_ = ::mkdtemp(pattern);
        fs::current_path(root_);
    }
    ~EdgeFolder() {
        fs::current_path("/");
        fs::remove_all(root_);
    }
    const fs::path& root() const { return root_; }

    // The edge leaves the moment of its acknowledgement in "printed" once it has rested.
    void forget_print() const { fs::remove(root_ / "printed"); }
    double seconds_since_print(std::chrono::steady_clock::time_point arrived) const {
        for (int i = 0; i < 3000 && !fs::exists(root_ / "printed"); ++i)
            std::this_thread::sleep_for(1ms);
        long long printed_ns = 0;
        std::ifstream(root_ / "printed") >> printed_ns;
        const auto printed =
            std::chrono::steady_clock::time_point(std::chrono::nanoseconds(printed_ns));
        return std::chrono::duration<double>(arrived - printed).count();
    }

private:
    fs::path root_;
};

class Stage {
public:
    Stage() : echo_(R"({"/": {"body": "203.0.113.9"}})"), registration_(registration_reply) {
        zendra::testing::use_games_data_folder(folder_.root() / "appdata");
        ::setenv("ZENDRA_ECHO_SERVER", echo_.host_port().c_str(), 1);
        ::setenv("ZENDRA_REGISTRATION_SERVER", registration_.host_port().c_str(), 1);
        std::ofstream("edge.log").close();
        zendra::ServiceSettings settings;
        settings.connect_pause = 0ms;
        service_ = std::make_unique<zendra::Tzenservice>(zendra::make_components(),
                                                         zendra::make_service_system(), settings);
    }
    ~Stage() { service_.reset(); }

    // One sample: the seconds from the acknowledgement's print to its report.
    double sample() {
        folder_.forget_print();
        service_->connect_to(u"");
        if (!status_.report_in_state(u"1", 30s)) throw std::runtime_error("no connected report");
        return folder_.seconds_since_print(std::chrono::steady_clock::now());
    }

private:
    EdgeFolder folder_;
    zendra::testing::FakeHttpServer echo_;
    zendra::testing::FakeHttpServer registration_;
    zendra::testing::StatusListener status_;
    std::unique_ptr<zendra::Tzenservice> service_;
};

// The floor: the stand-in edge on a pipe, a thread that waits on the pipe the way the edge
// runner does and, once the acknowledgement has come through, sends one datagram to 1302.
class Floor {
public:
    double sample() {
        folder_.forget_print();
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
        // Started from this thread, which outlives the sample: the edge ends with the
        // thread that started it.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        std::string program = edge_program_.string();
        char* arguments[] = {program.data(), nullptr};
        pid_t edge = 0;
        const int failed =
            ::posix_spawn(&edge, program.c_str(), &actions, nullptr, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        if (failed != 0) throw std::runtime_error("cannot start the edge");
        std::thread reader([&] { forward_acknowledgement(output[0]); });
        const auto report = receiver_.receive(30s);
        const auto arrived = std::chrono::steady_clock::now();
        reader.join();
        if (!report) throw std::runtime_error("no datagram");
        const double seconds = folder_.seconds_since_print(arrived);
        ::kill(edge, SIGKILL);
        ::waitpid(edge, nullptr, 0);
        ::close(output[0]);
        return seconds;
    }

private:
    void forward_acknowledgement(int output) {
        std::string seen;
        char buffer[4096];
        for (;;) {
            pollfd wait{output, POLLIN, 0};
            if (::poll(&wait, 1, -1) < 0) return;
            const ssize_t count = ::read(output, buffer, sizeof buffer);
            if (count <= 0) return;
            seen.append(buffer, static_cast<std::size_t>(count));
            if (seen.find("REGISTER_SUPER_ACK") != std::string::npos) break;
        }
        sender_.send_to(1302, zendra::testing::utf16le(u"status|1|10.150.0.7|255.255.255.0|"));
    }

    const fs::path edge_program_ = fs::read_symlink("/proc/self/exe").parent_path() / "edge2.exe";
    EdgeFolder folder_;
    zendra::testing::UdpReceiver receiver_{1302};
    zendra::testing::UdpReceiver sender_{0};  // any free port
};

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

template <typename Path>
void measure(benchmark::State& state) {
    Path path;
    std::vector<double> samples;
    for (auto _ : state) {
        const double seconds = path.sample();
        state.SetIterationTime(seconds);
        samples.push_back(seconds);
    }
    state.counters["median_us"] = percentile(samples, 0.5) * 1e6;
    state.counters["p99_us"] = percentile(samples, 0.99) * 1e6;
}

void AcknowledgementToConnectedReport(benchmark::State& state) { measure<Stage>(state); }
void PipeAndDatagramFloor(benchmark::State& state) { measure<Floor>(state); }

BENCHMARK(AcknowledgementToConnectedReport)
    ->Iterations(300)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(PipeAndDatagramFloor)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The service's timers and UDP hand-over belong to the main thread's Qt event loop.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
