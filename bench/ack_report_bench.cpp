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
// Binds 1301 and 1302: run it in a network namespace of its own, e.g.
//   scripts/in-netns.sh build/bench/bench-program/ack_report_bench
// (it lives in a folder of its own next to its stand-in "edge2.exe").
#include <benchmark/benchmark.h>
#include <stdlib.h>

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

class Stage {
public:
    Stage() : echo_(R"({"/": {"body": "203.0.113.9"}})"), registration_(registration_reply) {
        char pattern[] = "/tmp/ack-bench-XXXXXX";
        root_ = ::mkdtemp(pattern);
        zendra::testing::use_games_data_folder(root_ / "appdata");
        ::setenv("ZENDRA_ECHO_SERVER", echo_.host_port().c_str(), 1);
        ::setenv("ZENDRA_REGISTRATION_SERVER", registration_.host_port().c_str(), 1);
        // The edge runs in the current folder and leaves its "printed" file there.
        fs::current_path(root_);
        std::ofstream("edge.log").close();
        zendra::ServiceSettings settings;
        settings.connect_pause = 0ms;
        service_ = std::make_unique<zendra::Tzenservice>(zendra::make_components(),
                                                         zendra::make_service_system(), settings);
    }
    ~Stage() {
        service_.reset();
        fs::current_path("/");
        fs::remove_all(root_);
    }

    // One sample: the seconds from the acknowledgement's print to its report.
    double sample() {
        fs::remove(root_ / "printed");
        service_->connect_to(u"");
        if (!status_.report_in_state(u"1", 30s)) throw std::runtime_error("no connected report");
        const auto arrived = std::chrono::steady_clock::now();
        for (int i = 0; i < 3000 && !fs::exists(root_ / "printed"); ++i) std::this_thread::sleep_for(1ms);
        long long printed_ns = 0;
        std::ifstream(root_ / "printed") >> printed_ns;
        const auto printed = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(printed_ns));
        return std::chrono::duration<double>(arrived - printed).count();
    }

private:
    zendra::testing::FakeHttpServer echo_;
    zendra::testing::FakeHttpServer registration_;
    fs::path root_;
    zendra::testing::StatusListener status_;
    std::unique_ptr<zendra::Tzenservice> service_;
};

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

void AcknowledgementToConnectedReport(benchmark::State& state) {
    Stage stage;
    std::vector<double> samples;
    for (auto _ : state) {
        const double seconds = stage.sample();
        state.SetIterationTime(seconds);
        samples.push_back(seconds);
    }
    state.counters["median_us"] = percentile(samples, 0.5) * 1e6;
    state.counters["p99_us"] = percentile(samples, 0.99) * 1e6;
}
BENCHMARK(AcknowledgementToConnectedReport)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The service's timers and UDP hand-over belong to the main thread's Qt event loop.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
