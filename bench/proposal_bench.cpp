// The address proposal at its worst: 64 adapter pairs and every one of the 1,200
// candidates overlapping one of them, so each candidate is tested against all 64 pairs.
#include <benchmark/benchmark.h>

#include <string>

#include "common/text.h"
#include "tool/proposal.h"
#include "tool/random_generator.h"

namespace {

zendra::AdapterPairs worst_case_pairs() {
    zendra::AdapterPairs pairs;
    for (int i = 0; i < 61; ++i) {
        pairs.addresses.push_back(u"100.64." + zendra::to_u16(static_cast<std::int32_t>(i)) +
                                  u".7");
        pairs.masks.push_back(u"255.255.255.0");
    }
    for (const auto& [address, mask] :
         {std::pair{u"10.0.0.5", u"255.0.0.0"}, std::pair{u"172.16.0.1", u"255.240.0.0"},
          std::pair{u"192.168.1.20", u"255.255.0.0"}}) {
        pairs.addresses.emplace_back(address);
        pairs.masks.emplace_back(mask);
    }
    return pairs;
}

void BM_ProposalAllCandidatesRejected(benchmark::State& state) {
    const zendra::AdapterPairs pairs = worst_case_pairs();
    zendra::ClockSeededRandom random;
    for (auto _ : state) benchmark::DoNotOptimize(zendra::propose_range(pairs, random));
    state.counters["candidates"] = benchmark::Counter(
        1200.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["pair_tests"] = benchmark::Counter(
        1200.0 * 64.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProposalAllCandidatesRejected)->Unit(benchmark::kMillisecond);

// The ordinary case for comparison: two pairs, the first candidate free.
void BM_ProposalFirstCandidateFree(benchmark::State& state) {
    zendra::AdapterPairs pairs;
    pairs.addresses = {u"192.168.1.20", u"0.0.0.0"};
    pairs.masks = {u"255.255.255.0", u"0.0.0.0"};
    zendra::ClockSeededRandom random;
    for (auto _ : state) benchmark::DoNotOptimize(zendra::propose_range(pairs, random));
}
BENCHMARK(BM_ProposalFirstCandidateFree)->Unit(benchmark::kMicrosecond);

}  // namespace
