// The literal bit-text version of the address arithmetic (ipmask_reference.*): its own
// building blocks, and the table that holds the shipped integer version to it.
#include "common/tests/ipmask_reference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "common/errors.h"
#include "common/ipmask.h"
#include "common/text.h"
#include "common/tests/ipmask_test_support.h"

namespace zendra {
namespace {

namespace reference = ipmask_reference;
using namespace ipmask_testing;
using reference::ipquad;

TEST(IpMaskReference, IpBinParts) {
    EXPECT_EQ(reference::ip_bin_parts(u"192.5.0.255"), (ipquad{11000000, 101, 0, 11111111}));
    EXPECT_EQ(reference::ip_bin_parts(u"256.300.1023.1"),
              (ipquad{100000000, 100101100, 1111111111, 1}));
    EXPECT_EQ(conversion_error([] { reference::ip_bin_parts(u"1.2.3.-5"); }), not_integer(u"5-"));
    EXPECT_EQ(conversion_error([] { reference::ip_bin_parts(u"1024.2.3.4"); }),
              not_integer(u"10000000000"));
}

TEST(IpMaskReference, IntToBin) {
    struct Case {
        std::int32_t n;
        std::u16string bits;
    };
    const Case cases[] = {
        {0, u"0"},
        {1, u"1"},
        {2, u"10"},
        {5, u"101"},
        {192, u"11000000"},
        {255, u"11111111"},
        {256, u"100000000"},
        {1023, u"1111111111"},
        {INT32_MAX, std::u16string(31, u'1')},
        // Negative: the decimal text reversed.
        {-5, u"5-"},
        {-1, u"1-"},
        {-1024, u"4201-"},
        {INT32_MIN, u"8463847412-"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reference::int_to_bin(c.n), c.bits) << c.n;
    }
}

TEST(IpMaskReference, ReverseStr) {
    EXPECT_EQ(reference::reverse_str(u""), u"");
    EXPECT_EQ(reference::reverse_str(u"a"), u"a");
    EXPECT_EQ(reference::reverse_str(u"abc"), u"cba");
    // Code units, not characters: a surrogate pair comes out swapped.
    EXPECT_EQ(reference::reverse_str(u"x\U0001F600"), u"\xDE00\xD83Dx");
}

TEST(IpMaskReference, IntMod) {
    struct Case {
        std::int32_t a, b, r;
    };
    const Case cases[] = {
        {7, 2, 1},
        {6, 2, 0},
        {0, 5, 0},
        // The remainder takes the sign of a.
        {-7, 2, -1},
        {7, -2, 1},
        {-7, -2, -1},
        {INT32_MIN + 1, 10, -7},
        {INT32_MAX, 2, 1},
        {INT32_MIN, 2, 0},
        {INT32_MIN, -1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reference::int_mod(c.a, c.b), c.r) << c.a << " mod " << c.b;
    }
    EXPECT_THROW(reference::int_mod(1, 0), Exception);
}

TEST(IpMaskReference, NetBitsAndBcastBits) {
    struct Case {
        std::u16string address_bits, mask_bits, net, bcast;
    };
    const Case cases[] = {
        {u"00000111", u"11111111", u"00000111", u"00000111"},
        {u"00000111", u"00000000", u"00000000", u"11111111"},
        {u"10010110", u"11110000", u"10010000", u"10011111"},
        {u"10010110", u"01010101", u"00010100", u"10111110"},
        {u"100000000", u"11111111", u"10000000", u"10000000"},  // only the mask's length counts
        {u"1010", u"", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(trace(c.address_bits + u" / " + c.mask_bits));
        EXPECT_EQ(reference::net_bits(c.address_bits, c.mask_bits), c.net);
        EXPECT_EQ(reference::bcast_bits(c.address_bits, c.mask_bits), c.bcast);
    }
    // A mask bit beyond the end of the address bits: the missing address bit is read as
    // the empty text, whether the mask bit there is 1 or 0.
    for (std::u16string_view mask : {u"111111111", u"111111110", u"000000000"}) {
        SCOPED_TRACE(trace(mask));
        EXPECT_EQ(conversion_error([&] { reference::net_bits(u"11111111", mask); }),
                  not_integer(u""));
        EXPECT_EQ(conversion_error([&] { reference::bcast_bits(u"11111111", mask); }),
                  not_integer(u""));
    }
}

TEST(IpMaskReference, BinToDec) {
    struct Case {
        std::u16string bits, decimal;
    };
    const Case cases[] = {
        {u"", u"0"},
        {u"0", u"0"},
        {u"00000000", u"0"},
        {u"00000101", u"5"},
        {u"11111111", u"255"},
        {u"100000000", u"256"},
        {u"111111111", u"511"},
        {u"1111111111", u"1023"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reference::bin_to_dec(c.bits), c.decimal) << utf16_to_utf8(c.bits);
    }
}

TEST(IpMaskReference, IpValue) {
    struct Case {
        std::u16string text;
        std::int32_t value;
    };
    const Case cases[] = {
        {u"0.0.0.0", 0},
        {u"10.150.3.7", 10 * 16777216 + 150 * 65536 + 3 * 256 + 7},
        {u"127.255.255.255", INT32_MAX},
        {u"128.0.0.0", INT32_MIN},
        {u"255.255.255.255", -1},
        {u"192.168.1.1", static_cast<std::int32_t>(quad(192, 168, 1, 1))},
        {u"1.2.3.256", static_cast<std::int32_t>(quad(1, 2, 4, 0))},
        {u"0.0.0.-1", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reference::ip_value(c.text), c.value) << utf16_to_utf8(c.text);
    }
    EXPECT_EQ(conversion_error([] { reference::ip_value(u"1.2.3.x"); }), not_integer(u"x"));
}

TEST(IpMaskReference, IpBetween) {
    struct Case {
        std::u16string x, lo, hi;
        bool between;
    };
    const Case cases[] = {
        {u"10.0.0.5", u"10.0.0.0", u"10.0.0.255", true},
        {u"10.0.0.0", u"10.0.0.0", u"10.0.0.255", true},
        {u"10.0.0.255", u"10.0.0.0", u"10.0.0.255", true},
        {u"10.0.1.0", u"10.0.0.0", u"10.0.0.255", false},
        {u"9.255.255.255", u"10.0.0.0", u"10.0.0.255", false},
        // Signed: nothing lies between a positive low and a negative high end.
        {u"10.0.0.5", u"0.0.0.0", u"255.255.255.255", false},
        {u"200.0.0.0", u"128.0.0.0", u"255.255.255.255", true},
        {u"127.0.0.0", u"128.0.0.0", u"255.255.255.255", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(trace(c.x + u" in " + c.lo + u".." + c.hi));
        EXPECT_EQ(reference::ip_between(c.x, c.lo, c.hi), c.between);
    }
    // The high end is read only when the low end is not above x.
    EXPECT_FALSE(reference::ip_between(u"1.0.0.0", u"2.0.0.0", u"not an address"));
    EXPECT_EQ(conversion_error([] { reference::ip_between(u"3.0.0.0", u"2.0.0.0", u"1.2.3.x"); }),
              not_integer(u"x"));
}

// ---- the shipped arithmetic against the reference ----

// What a call gave: its result, or the kind and the message of its error.
template <typename F>
std::u16string outcome(F f) {
    try {
        if constexpr (std::is_same_v<decltype(f()), bool>) {
            return f() ? u"true" : u"false";
        } else {
            return f();
        }
    } catch (const ConvertError& e) {
        return u"ConvertError " + e.message();
    } catch (const Exception& e) {
        return u"Exception " + e.message();
    }
}

std::u16string quoted(std::u16string_view text) { return u"\"" + std::u16string(text) + u"\""; }

// Ranges to test generated pairs against: inside, outside and across 128.0.0.0, ranges
// with a mask below 128.0.0.0, and one that cannot be read.
struct Pair {
    std::u16string_view address, mask;
};
constexpr Pair partners[] = {
    {u"10.150.3.0", u"255.255.255.0"}, {u"0.0.0.0", u"0.0.0.0"},
    {u"128.0.0.0", u"128.0.0.0"},      {u"127.255.255.255", u"255.255.255.255"},
    {u"10.1.2.3", u"0.0.0.0"},         {u"200.1.2.3", u"255.255.0.0"},
    {u"4.0.0.0", u"252.0.0.0"},        {u"255.255.255.0", u"255.255.255.0"},
    {u"1.2.3.4", u"1.2.3.x"},          {u"1.2.3.600", u"0.0.0.300"},
};

// Runs each case through both versions and keeps the first differences for the report.
// The bit-text version is slow (tens of microseconds a call under the sanitizers), so each
// generated pair meets one partner range, in one order, taking turns.
class Comparison {
public:
    // The network and the broadcast address of one (address, mask) pair.
    void mask(std::u16string_view address, std::u16string_view mask) {
        compare(u"network_address(" + quoted(address) + u", " + quoted(mask) + u")",
                outcome([&] { return network_address(address, mask); }),
                outcome([&] { return reference::network_address(address, mask); }));
        compare(u"broadcast_address(" + quoted(address) + u", " + quoted(mask) + u")",
                outcome([&] { return broadcast_address(address, mask); }),
                outcome([&] { return reference::broadcast_address(address, mask); }));
    }

    void overlap(std::u16string_view address1, std::u16string_view mask1,
                 std::u16string_view address2, std::u16string_view mask2) {
        compare(u"nets_overlap(" + quoted(address1) + u", " + quoted(mask1) + u", " +
                    quoted(address2) + u", " + quoted(mask2) + u")",
                outcome([&] { return nets_overlap(address1, mask1, address2, mask2); }),
                outcome([&] { return reference::nets_overlap(address1, mask1, address2, mask2); }));
    }

    // A pair on its own, then against the next partner range, first or second in turn:
    // the order decides which of two errors comes out.
    void mask_and_overlap(std::u16string_view address, std::u16string_view mask) {
        this->mask(address, mask);
        const Pair& partner = partners[turn_ % std::size(partners)];
        if (turn_++ % 2 == 0) {
            overlap(address, mask, partner.address, partner.mask);
        } else {
            overlap(partner.address, partner.mask, address, mask);
        }
    }

    // The pair against a single address at one edge of its range as the bit texts give
    // it, in turn: the address before the network address, the network address, the
    // broadcast address, the address after it. Parts above 255 in the range's ends spill
    // into their neighbours there, and the signed comparison meets its limits.
    void mask_and_edge(std::u16string_view address, std::u16string_view mask) {
        this->mask(address, mask);
        std::int32_t network = 0;
        std::int32_t broadcast = 0;
        try {
            network = reference::ip_value(reference::network_address(address, mask));
            broadcast = reference::ip_value(reference::broadcast_address(address, mask));
        } catch (const Exception&) {
            return;  // no range: the errors were compared above
        }
        const std::uint32_t edges[] = {
            static_cast<std::uint32_t>(network) - 1u, static_cast<std::uint32_t>(network),
            static_cast<std::uint32_t>(broadcast), static_cast<std::uint32_t>(broadcast) + 1u};
        const std::u16string edge = int_to_ip(edges[turn_ % std::size(edges)]);
        if (turn_++ % 2 == 0) {
            overlap(address, mask, edge, u"255.255.255.255");
        } else {
            overlap(edge, u"255.255.255.255", address, mask);
        }
    }

    // Fails the running test with the first differences found.
    void expect_none() const {
        std::string report;
        for (const std::u16string& d : differences_) report += utf16_to_utf8(d) + "\n";
        EXPECT_EQ(difference_count_, 0) << "of " << cases_ << " cases; the first ones:\n" << report;
    }

private:
    void compare(std::u16string_view call, const std::u16string& shipped,
                 const std::u16string& expected) {
        ++cases_;
        if (shipped == expected) return;
        ++difference_count_;
        if (differences_.size() < 20) {
            differences_.push_back(std::u16string(call) + u": gives [" + shipped +
                                   u"], the bit texts give [" + expected + u"]");
        }
    }

    long cases_ = 0;
    long difference_count_ = 0;
    std::vector<std::u16string> differences_;
    std::size_t turn_ = 0;
};

std::u16string dotted(const std::u16string (&parts)[4]) {
    return parts[0] + u"." + parts[1] + u"." + parts[2] + u"." + parts[3];
}

// `text`'s part k (of four, cut at its dots) replaced by `part`.
std::u16string with_part(std::u16string_view text, int k, std::u16string_view part) {
    std::u16string parts[4];
    int i = 0;
    for (char16_t c : text) {
        if (c == u'.' && i < 3) {
            ++i;
        } else {
            parts[i].push_back(c);
        }
    }
    parts[k] = part;
    return dotted(parts);
}

std::u16string decimal(std::int64_t n) { return to_u16(n); }

// Pairs whose parts leave room for every kind of result: ordinary, non-contiguous and
// empty masks, address parts whose bit texts are longer than eight, and both sides of
// 128.0.0.0.
constexpr Pair base_pairs[] = {
    {u"10.150.3.7", u"255.255.255.0"},
    {u"1023.1023.1023.1023", u"170.85.240.15"},
    {u"600.300.511.256", u"255.255.255.255"},
    {u"192.168.1.200", u"0.0.0.0"},
};

// Every part value from -3 to 1030 in every position: negative parts, each bit-text
// length, parts that spill over, and the first values past what a bit number can hold.
template <typename F>
void for_every_part_value(F f) {
    for (int k = 0; k < 4; ++k) {
        for (std::int64_t v = -3; v <= 1030; ++v) {
            f(base_pairs[static_cast<std::size_t>(v + 3 + k) % std::size(base_pairs)], k,
              decimal(v));
        }
    }
}

TEST(IpMaskEquivalence, EveryAddressPartValueInEveryPosition) {
    Comparison comparison;
    for_every_part_value([&](const Pair& base, int k, const std::u16string& part) {
        comparison.mask_and_overlap(with_part(base.address, k, part), base.mask);
    });
    comparison.expect_none();
}

TEST(IpMaskEquivalence, EveryMaskPartValueInEveryPosition) {
    Comparison comparison;
    for_every_part_value([&](const Pair& base, int k, const std::u16string& part) {
        comparison.mask_and_overlap(base.address, with_part(base.mask, k, part));
        comparison.mask_and_edge(base.address, with_part(base.mask, k, part));
    });
    comparison.expect_none();
}

TEST(IpMaskEquivalence, AddressAndMaskPartsOfEveryBitLength) {
    // Each bit-text length and its borders, negative parts and the ends of the range.
    const std::int64_t values[] = {INT32_MIN, -1024, -3,   -1,   0,    1,    2,    3,
                                   7,         85,    127,  128,  129,  170,  240,  254,
                                   255,       256,   257,  300,  383,  384,  511,  512,
                                   513,       700,   1022, 1023, 1024, 1025, 1030, INT32_MAX};
    Comparison comparison;
    for (int k = 0; k < 4; ++k) {
        const Pair& base = base_pairs[static_cast<std::size_t>(k)];
        for (std::int64_t a : values) {
            for (std::int64_t m : values) {
                const std::u16string address = with_part(base.address, k, decimal(a));
                const std::u16string mask = with_part(base.mask, k, decimal(m));
                comparison.mask_and_overlap(address, mask);
                comparison.mask_and_edge(address, mask);
            }
        }
    }
    comparison.expect_none();
}

// Every form the integer reading accepts or rejects, in any part of either text.
constexpr std::u16string_view part_forms[] = {
    u"7",           u" 7",         u"   7",
    u"+7",          u"-7",         u"-0",
    u"+0",          u"007",        u"0000000000000000000300",
    u"0x7",         u"0X7",        u"x7",
    u"X7",          u"$7",         u"$0a",
    u"0xFF",        u"0xff",       u"$3FF",
    u"$400",        u"-$1",        u"-0x1",
    u"+$10",        u"0x80000000", u"$FFFFFFFF",
    u"2147483647",  u"2147483648", u"-2147483648",
    u"-2147483649", u"4294967296", u"",
    u" ",           u"7 ",         u" 7 ",
    u"+",           u"-",          u"+-7",
    u"--7",         u"0x",         u"$",
    u"x",           u"0x-1",       u"$g",
    u"7a",          u"a",          u"1e2",
    u"0b1",         u"\t7",        u"7\t",
    u"\r\n7",       u"\u0663",     u"\uFF17",
    u"7\u00A0",     u"\"7\"",      u"7.",
    u".7",          u"1.2.3",
};

TEST(IpMaskEquivalence, EveryNumberFormInEveryPart) {
    Comparison comparison;
    for (const Pair& base : base_pairs) {
        for (int k = 0; k < 4; ++k) {
            for (std::u16string_view form : part_forms) {
                comparison.mask_and_overlap(with_part(base.address, k, form), base.mask);
                comparison.mask_and_overlap(base.address, with_part(base.mask, k, form));
            }
        }
    }
    comparison.expect_none();
}

TEST(IpMaskEquivalence, MalformedTextsAndBlanks) {
    const std::u16string_view texts[] = {
        u"",
        u" ",
        u".",
        u"..",
        u"...",
        u"....",
        u"1.2.3",
        u"1.2.3.",
        u"1.2.3.4.",
        u"1.2.3.4.5",
        u".1.2.3",
        u"1..2.3",
        u"a.b",
        u"a.b.c.d",
        u" 1.2.3.4",
        u"1.2.3.4 ",
        u"1 .2.3.4",
        u"1. 2.3.4",
        u"1.2.3.4\r\n",
        u"10.150.3",
        u"255.255.255",
        u"x",
        u"1.2",
        u"1.2.x",
        u"1.x",
        u"x.2",
        u"1 2 3 4",
        u"\"1.2.3.4\"",
        u"1.2.3.-",
        u"-1.-1.-1.-1",
        u"1.2.3.4x",
        u"1..",
        u"1.2..",
        u"10.150.3.7",
        u"255.255.255.0",
        u"1023.1023.1023.1023",
        u"0.0.0.0",
    };
    Comparison comparison;
    for (std::u16string_view address : texts) {
        for (std::u16string_view mask : texts) comparison.mask_and_overlap(address, mask);
    }
    comparison.expect_none();
}

// Draws from a fixed sequence, so that a failure shows again in the next run; the
// generator's raw output is the same on every platform, unlike the library's distributions.
class Draw {
public:
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(engine_() % n); }
    std::int64_t between(std::int64_t low, std::int64_t high) {
        return low +
               static_cast<std::int64_t>(engine_() % static_cast<std::uint64_t>(high - low + 1));
    }

    // A part value: mostly ordinary, often with a longer bit text, now and then negative
    // or anywhere in the 32-bit range.
    std::int64_t part_value() {
        const std::uint32_t kind = below(20);
        if (kind < 12) return between(0, 255);
        if (kind < 17) return between(256, 1030);
        if (kind < 19) return between(-3, -1);
        return between(INT32_MIN, INT32_MAX);
    }

    // `n` in one of the forms the integer reading accepts.
    std::u16string accepted_form(std::int64_t n) {
        std::u16string text(below(4) == 0 ? below(3) + 1 : 0, u' ');
        const std::uint64_t magnitude =
            n < 0 ? static_cast<std::uint64_t>(-n) : static_cast<std::uint64_t>(n);
        if (n < 0) {
            text += u"-";
        } else if (below(6) == 0) {
            text += u"+";
        }
        static constexpr std::u16string_view hex_prefixes[] = {u"$", u"x", u"X", u"0x", u"0X"};
        if (below(3) == 0) {
            text += hex_prefixes[below(5)];
            text += hex(magnitude, below(2) == 0);
        } else {
            text += std::u16string(below(4) == 0 ? below(3) + 1 : 0, u'0');
            text += to_u16(magnitude);
        }
        return text;
    }

    // A short text of the characters that matter to the reading, dots included.
    std::u16string scramble() {
        static constexpr std::u16string_view alphabet =
            u"0123456789012345678901234567.....-+ $xXaF";
        std::u16string text;
        for (std::uint32_t n = below(16); n > 0; --n)
            text.push_back(alphabet[below(alphabet.size())]);
        return text;
    }

private:
    static std::u16string hex(std::uint64_t n, bool upper) {
        const char16_t* digits = upper ? u"0123456789ABCDEF" : u"0123456789abcdef";
        std::u16string text;
        do {
            text.insert(text.begin(), digits[n % 16]);
            n /= 16;
        } while (n != 0);
        return text;
    }

    std::mt19937 engine_{20240613};
};

TEST(IpMaskEquivalence, RandomTextsInEveryAcceptedForm) {
    Draw draw;
    auto random_text = [&] {
        std::u16string parts[4];
        for (std::u16string& part : parts) part = draw.accepted_form(draw.part_value());
        return dotted(parts);
    };
    Comparison comparison;
    for (int i = 0; i < 2000; ++i) {
        const std::u16string address = random_text();
        const std::u16string mask = random_text();
        comparison.mask_and_overlap(address, mask);
    }
    for (int i = 0; i < 1000; ++i) {
        const std::u16string address = draw.below(2) == 0 ? draw.scramble() : random_text();
        const std::u16string mask = draw.below(2) == 0 ? draw.scramble() : random_text();
        comparison.mask(address, mask);
        comparison.overlap(address, mask, draw.scramble(), draw.scramble());
    }
    comparison.expect_none();
}

// The tool's use: candidate /24 ranges from the three private blocks against adapter
// pairs with ordinary, odd and unreadable masks.
TEST(IpMaskEquivalence, CandidatesAgainstAdapterPairs) {
    const std::u16string_view masks[] = {
        u"255.255.255.0",   u"255.255.0.0",     u"255.0.0.0",
        u"255.240.0.0",     u"255.255.255.255", u"0.0.0.0",
        u"128.0.0.0",       u"127.255.255.255", u"192.0.0.0",
        u"255.0.255.0",     u"0.255.255.0",     u"170.85.170.85",
        u"255.255.254.0",   u"254.0.0.0",       u"1.0.0.0",
        u"255.255.255.128", u"255.255.255.300", u"255.255.255.256",
        u" 255.255.0.0",    u"255.255.0.0 ",    u"",
    };
    Draw draw;
    std::vector<std::u16string> addresses;
    for (int i = 0; i < 160; ++i) {
        switch (draw.below(6)) {
        case 0:
            addresses.push_back(u"10." + decimal(draw.between(140, 205)) + u"." +
                                decimal(draw.between(0, 255)) + u"." +
                                decimal(draw.between(0, 255)));
            break;
        case 1:
            addresses.push_back(u"172." + decimal(draw.between(14, 24)) + u"." +
                                decimal(draw.between(0, 255)) + u"." +
                                decimal(draw.between(0, 255)));
            break;
        case 2:
            addresses.push_back(u"192.168." + decimal(draw.between(0, 255)) + u"." +
                                decimal(draw.between(0, 255)));
            break;
        case 3:
            addresses.push_back(u"0.0.0.0");
            break;
        case 4:
            addresses.push_back(
                decimal(draw.between(0, 255)) + u"." + decimal(draw.between(0, 255)) + u"." +
                decimal(draw.between(0, 255)) + u"." + decimal(draw.between(0, 1030)));
            break;
        default:
            addresses.push_back(draw.accepted_form(draw.between(0, 255)) + u".1.2." +
                                draw.accepted_form(draw.part_value()));
            break;
        }
    }
    std::vector<std::u16string> candidates = {u"0.0.0.0", u"127.255.255.0", u"128.0.0.0",
                                              u"255.255.255.0"};
    for (int i = 0; i < 20; ++i) {
        switch (draw.below(3)) {
        case 0:
            candidates.push_back(u"10." + decimal(draw.between(150, 199)) + u"." +
                                 decimal(draw.between(0, 252)) + u".0");
            break;
        case 1:
            candidates.push_back(u"172." + decimal(draw.between(16, 22)) + u"." +
                                 decimal(draw.between(0, 252)) + u".0");
            break;
        default:
            candidates.push_back(u"192.168." + decimal(draw.between(0, 252)) + u".0");
            break;
        }
    }
    Comparison comparison;
    bool adapter_first = true;
    for (const std::u16string& address : addresses) {
        const std::u16string_view mask = masks[draw.below(std::size(masks))];
        comparison.mask(address, mask);
        for (const std::u16string& candidate : candidates) {
            if (adapter_first) {
                comparison.overlap(address, mask, candidate, u"255.255.255.0");
            } else {
                comparison.overlap(candidate, u"255.255.255.0", address, mask);
            }
            adapter_first = !adapter_first;
        }
    }
    comparison.expect_none();
}

}  // namespace
}  // namespace zendra
