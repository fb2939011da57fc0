/*
 * Seeds from the steady clock and steps a 32-bit linear congruential state.
 */
#include "tool/random_generator.h"

#include <chrono>

namespace zendra {

void ClockSeededRandom::randomize() {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    seed_ = static_cast<std::uint32_t>(ticks);
}

std::uint32_t ClockSeededRandom::random(std::uint32_t range) {
    seed_ = seed_ * 134775813u + 1u;
    // State times range, shifted down 32 bits: a state of 2^31 with range 10 gives 5.
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(seed_) * range) >> 32);
}

}  // namespace zendra
