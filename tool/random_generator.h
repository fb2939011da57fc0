// The run-time library's pseudo-random generator, behind an interface so that tests can
// script the draws.
#pragma once

#include <cstdint>

namespace zendra {

class RandomGenerator {
public:
    virtual ~RandomGenerator() = default;
    // Seeds the generator from the clock.
    virtual void randomize() = 0;
    // A number drawn uniformly from 0 to range - 1; range is at least 1.
    virtual std::uint32_t random(std::uint32_t range) = 0;
};

// The generator of the run time: a 32-bit linear congruential generator whose state is
// scaled to the range, seeded from the system clock.
class ClockSeededRandom final : public RandomGenerator {
public:
    void randomize() override;
    std::uint32_t random(std::uint32_t range) override;

private:
    std::uint32_t seed_ = 0;
};

}  // namespace zendra
