// Round trips of "command|getstatus" to a running zensrv on loopback: one request in flight
// at a time, each answered by one status report on 127.0.0.1:1302. Reports the median and
// the 99th percentile of the round-trip time.
//
// Binds 1301 (zensrv) and 1302: run it in a network namespace of its own, e.g.
//   scripts/in-netns.sh build/bench/bin/getstatus_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "tests/zensrv_harness.h"

namespace {

using namespace std::chrono_literals;
using zendra::testing::UdpReceiver;

// One request and its report; false when no report came within a second. The request goes
// out from the status socket itself, as a lone client program might send it.
bool round_trip(UdpReceiver& status, const std::string& request) {
    status.send_to(1301, request);
    return status.receive(1s).has_value();
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

void BM_GetstatusRoundTrip(benchmark::State& state) {
    std::optional<zendra::testing::ZensrvRun> run;
    try {
        run.emplace();
    } catch (const std::exception& e) {
        state.SkipWithError((std::string(e.what()) + " (run in a network namespace)").c_str());
        return;
    }
    if (!run->start()) {
        state.SkipWithError("zensrv did not answer");
        return;
    }
    UdpReceiver& status = run->status.socket;
    while (status.receive(200ms)) {
        // Reports to the requests of the start-up, before zensrv was up, come in late.
    }
    const std::string request = zendra::testing::utf16le(u"command|getstatus");
    std::vector<double> micros;
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        if (!round_trip(status, request)) {
            state.SkipWithError("a report was lost");
            break;
        }
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin)
                .count());
    }
    if (!micros.empty()) {
        state.counters["median_us"] = percentile(micros, 0.5);
        state.counters["p99_us"] = percentile(micros, 0.99);
    }
}

BENCHMARK(BM_GetstatusRoundTrip)->Iterations(20000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
