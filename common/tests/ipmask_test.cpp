#include "common/ipmask.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/errors.h"
#include "common/text.h"

namespace zendra {
namespace {

using detail::ipquad;

constexpr std::uint32_t quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return a << 24 | b << 16 | c << 8 | d;
}

// The message of the conversion error that `f` raises, or nothing when it raises none.
template <typename F>
std::optional<std::u16string> conversion_error(F f) {
    try {
        f();
    } catch (const ConvertError& e) {
        return e.message();
    }
    return std::nullopt;
}

std::u16string not_integer(std::u16string_view text) {
    return u"''" + std::u16string(text) + u"'' is not a valid integer value";
}

std::string trace(std::u16string_view text) { return "text: [" + utf16_to_utf8(text) + "]"; }

TEST(IpMask, IpToInt) {
    struct Case {
        std::u16string text;
        std::uint32_t value;
    };
    const Case cases[] = {
        {u"10.150.3.7", 10u * 16777216 + 150 * 65536 + 3 * 256 + 7},
        {u"192.168.1.1", 192u * 16777216 + 168 * 65536 + 1 * 256 + 1},
        {u"0.0.0.0", 0},
        {u"255.255.255.255", 0xFFFFFFFFu},
        // Not four items: 0, and no item is read.
        {u"", 0},
        {u"   ", 0},
        {u"1.2.3", 0},
        {u"1.2.3.4.", 0},
        {u"1.2.3..", 0},
        {u"1.2.3.4 word", 0},
        {u"a.b.c", 0},
        {u"1.2.3.4.5", 0},
        {u"\"1.2.3.4\"", 0},  // quotes make one item of it
        // Blanks and line breaks separate like dots.
        {u"1 . 2 . 3 . 4", quad(1, 2, 3, 4)},
        {u"1 2 3 4", quad(1, 2, 3, 4)},
        {u"1.2.3.4\r\n", quad(1, 2, 3, 4)},
        {u"\t 1.2.3.4", quad(1, 2, 3, 4)},
        {u"1.\t2.\n3.4", quad(1, 2, 3, 4)},
        // Items read as integers: leading zeros, hex, signs.
        {u"01.002.3.4", quad(1, 2, 3, 4)},
        {u"0x01.2.3.4", quad(1, 2, 3, 4)},
        {u"$C0.$A8.x1.+1", quad(192, 168, 1, 1)},
        {u"\"1\".\"2\".3.4", quad(1, 2, 3, 4)},
        {u"\"1\"\"2\".3.4", 0},  // one item holding 1"2, then 3 and 4
        {u"\"1\"2.3.4", quad(1, 2, 3, 4)},  // a closing quote ends the item
        {u"1.2.3.\"4", quad(1, 2, 3, 4)},   // an unclosed quote runs to the end
        // No range check: parts spill over or are cut off.
        {u"1.2.3.256", quad(1, 2, 4, 0)},
        {u"1.2.3.-1", quad(1, 2, 2, 255)},
        {u"256.1.1.1", quad(0, 1, 1, 1)},
        {u"-1.0.0.0", quad(255, 0, 0, 0)},
        {u"0.0.0.-1", 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(trace(c.text));
        EXPECT_EQ(ip_to_int(c.text), c.value);
    }

    // Four items of which one is not an integer.
    struct Failure {
        std::u16string text;
        std::u16string rejected;
    };
    const Failure failures[] = {
        {u"1.2.3.", u""},
        {u".1.2.3", u""},
        {u"1..2.3", u""},
        {u"a.b.c.d", u"a"},
        {u"1.2.3.4x", u"4x"},
        {u"1.2.3.\"4 5\"", u"4 5"},
        {u"1.2.3.\"a\"\"b\"", u"a\"b"},
        {u"1.2.3.99999999999", u"99999999999"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(trace(f.text));
        EXPECT_EQ(conversion_error([&] { ip_to_int(f.text); }), not_integer(f.rejected));
    }
}

TEST(IpMask, IntToIp) {
    struct Case {
        std::uint32_t value;
        std::u16string text;
    };
    const Case cases[] = {
        {0, u"0.0.0.0"},
        {0xFFFFFFFFu, u"255.255.255.255"},
        {quad(10, 0, 3, 0), u"10.0.3.0"},
        {quad(10, 150, 3, 7), u"10.150.3.7"},
        {quad(192, 168, 1, 1), u"192.168.1.1"},
        {quad(128, 0, 0, 1), u"128.0.0.1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(int_to_ip(c.value), c.text);
        EXPECT_EQ(ip_to_int(c.text), c.value) << utf16_to_utf8(c.text);
    }
}

struct MaskCase {
    std::u16string address;
    std::u16string mask;
    std::u16string network;
    std::u16string broadcast;
};

TEST(IpMask, NetworkAndBroadcastAddress) {
    const MaskCase cases[] = {
        {u"10.150.3.7", u"255.255.255.0", u"10.150.3.0", u"10.150.3.255"},
        {u"172.16.5.9", u"255.240.0.0", u"172.16.0.0", u"172.31.255.255"},
        {u"10.150.3.7", u"255.0.255.0", u"10.0.3.0", u"10.255.3.255"},  // not contiguous
        {u"10.150.3.7", u"0.0.0.0", u"0.0.0.0", u"255.255.255.255"},
        {u"192.168.1.5", u"0.0.0.0", u"0.0.0.0", u"255.255.255.255"},
        {u"10.150.3.7", u"255.255.255.255", u"10.150.3.7", u"10.150.3.7"},
        {u"192.168.1.5", u"255.255.255.128", u"192.168.1.0", u"192.168.1.127"},
        {u"0.0.0.0", u"0.0.0.0", u"0.0.0.0", u"255.255.255.255"},
        // Blanks may open a part; leading zeros and hex are read as integers.
        {u" 10.150.3.7", u"255.255.255.0", u"10.150.3.0", u"10.150.3.255"},
        {u"10. 150.3.7", u"255.255.255.0", u"10.150.3.0", u"10.150.3.255"},
        {u"010.0x96.3.7", u"255.255.255.0", u"10.150.3.0", u"10.150.3.255"},
        // Parts from 256 to 1023 follow their bit texts.
        {u"1.2.3.256", u"255.255.255.255", u"1.2.3.128", u"1.2.3.128"},
        {u"1.2.3.300", u"255.255.255.300", u"1.2.3.300", u"1.2.3.511"},
        {u"1.2.3.1023", u"255.255.255.0", u"1.2.3.0", u"1.2.3.255"},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(trace(c.address + u" / " + c.mask));
        EXPECT_EQ(network_address(c.address, c.mask), c.network);
        EXPECT_EQ(broadcast_address(c.address, c.mask), c.broadcast);
    }
}

TEST(IpMask, NetworkAndBroadcastAddressRejectWhatIsNoIntegerPart) {
    struct Case {
        std::u16string address;
        std::u16string mask;
        std::u16string rejected;
    };
    const Case cases[] = {
        {u"10.150.3.7 ", u"255.255.255.0", u"7 "},
        {u"10 .150.3.7", u"255.255.255.0", u"10 "},
        {u"10.150.3.7.1", u"255.255.255.0", u"7.1"},
        {u"10.150.3.", u"255.255.255.0", u""},
        {u"10..3.7", u"255.255.255.0", u""},
        {u"a.150.3.7", u"255.255.255.0", u"a"},
        {u"10.150.3.7", u"255.255.255.x", u"x"},
        // Negative parts: their bit text is the decimal text reversed.
        {u"10.150.3.-7", u"255.255.255.0", u"7-"},
        {u"10.150.3.7", u"255.255.-1.0", u"1-"},
        // 1024 and more: the base-2 digits do not fit a signed 32-bit number.
        {u"10.150.3.1024", u"255.255.255.0", u"10000000000"},
        {u"10.150.3.7", u"255.255.255.2047", u"11111111111"},
        // A mask part whose bit text is longer than the address part's.
        {u"1.2.3.4", u"255.255.255.256", u""},
        // Fewer than three dots: no fourth part to read.
        {u"10.150.3", u"255.255.255.0", u"10.150.3"},
        {u"10.150.3.7", u"255.255.255", u"255.255.255"},
        {u"10.150.3.7", u"", u""},
        {u"a.b", u"255.255.255.0", u"a"},  // the first part is read before the dots run out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(trace(c.address + u" / " + c.mask));
        EXPECT_EQ(conversion_error([&] { network_address(c.address, c.mask); }), not_integer(c.rejected));
        EXPECT_EQ(conversion_error([&] { broadcast_address(c.address, c.mask); }), not_integer(c.rejected));
        EXPECT_EQ(conversion_error([&] { nets_overlap(c.address, c.mask, u"10.0.0.0", u"255.0.0.0"); }),
                  not_integer(c.rejected));
        EXPECT_EQ(conversion_error([&] { nets_overlap(u"10.0.0.0", u"255.0.0.0", c.address, c.mask); }),
                  not_integer(c.rejected));
    }
}

TEST(IpMask, NetsOverlap) {
    struct Case {
        std::u16string address1, mask1, address2, mask2;
        bool overlap;
    };
    const Case cases[] = {
        {u"10.150.3.7", u"255.255.255.0", u"10.150.3.0", u"255.255.255.0", true},
        {u"10.150.0.1", u"255.255.0.0", u"10.150.3.0", u"255.255.255.0", true},
        {u"192.168.1.5", u"255.255.255.0", u"192.168.2.0", u"255.255.255.0", false},
        {u"192.168.1.5", u"255.255.0.0", u"192.168.2.0", u"255.255.255.0", true},
        {u"10.150.3.255", u"255.255.255.255", u"10.150.3.0", u"255.255.255.0", true},
        {u"10.150.4.0", u"255.255.255.255", u"10.150.3.0", u"255.255.255.0", false},
        {u"172.16.5.9", u"255.240.0.0", u"172.31.0.0", u"255.255.255.0", true},
        {u"172.32.0.0", u"255.255.255.0", u"172.16.5.9", u"255.240.0.0", false},
        // A range with a mask below 128.0.0.0 contains nothing in the signed comparison;
        // it overlaps only a range that holds its own network or broadcast address.
        {u"0.0.0.0", u"0.0.0.0", u"10.150.3.0", u"255.255.255.0", false},
        {u"0.0.0.0", u"0.0.0.0", u"192.168.3.0", u"255.255.255.0", false},
        {u"10.1.2.3", u"0.0.0.0", u"0.0.0.0", u"255.255.255.0", true},
        {u"10.1.2.3", u"0.0.0.0", u"255.255.255.0", u"255.255.255.0", true},
        {u"10.1.2.3", u"127.0.0.0", u"10.1.2.0", u"255.255.255.0", false},
        // Ranges on both sides of 128.0.0.0 compare as an unsigned comparison would.
        {u"127.255.255.0", u"255.255.255.0", u"128.0.0.0", u"255.255.255.0", false},
        {u"128.0.0.1", u"128.0.0.0", u"200.1.2.0", u"255.255.255.0", true},
        {u"128.0.0.1", u"128.0.0.0", u"127.1.2.0", u"255.255.255.0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(trace(c.address1 + u"/" + c.mask1 + u" against " + c.address2 + u"/" + c.mask2));
        EXPECT_EQ(nets_overlap(c.address1, c.mask1, c.address2, c.mask2), c.overlap);
        EXPECT_EQ(nets_overlap(c.address2, c.mask2, c.address1, c.mask1), c.overlap) << "swapped";
    }
}

TEST(IpMaskDetail, SplitIp) {
    struct Case {
        std::u16string text;
        ipquad parts;
    };
    const Case cases[] = {
        {u"10.150.3.7", {10, 150, 3, 7}},
        {u" 10. 150.  3. 7", {10, 150, 3, 7}},
        {u"1.2.3.256", {1, 2, 3, 256}},
        {u"-1.+2.$10.0x10", {-1, 2, 16, 16}},
        {u"010.2.3.4", {10, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(trace(c.text));
        EXPECT_EQ(detail::split_ip(c.text), c.parts);
    }
    struct Failure {
        std::u16string text;
        std::u16string rejected;
    };
    const Failure failures[] = {
        {u"1.2.3.4.5", u"4.5"},  // later dots stay in the fourth part
        {u"1.2.3.4 ", u"4 "},
        {u"1.2.3.", u""},
        {u"\"1\".2.3.4", u"\"1\""},
        {u"x.2", u"x"},
        // Fewer than three dots: the parts before the dots are read, then the whole text
        // is rejected.
        {u"1 2 3 4", u"1 2 3 4"},
        {u"1.2.3", u"1.2.3"},
        {u"1.2.x", u"1.2.x"},
        {u"1", u"1"},
        {u"", u""},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(trace(f.text));
        EXPECT_EQ(conversion_error([&] { detail::split_ip(f.text); }), not_integer(f.rejected));
    }
}

TEST(IpMaskDetail, IpBinParts) {
    EXPECT_EQ(detail::ip_bin_parts(u"192.5.0.255"), (ipquad{11000000, 101, 0, 11111111}));
    EXPECT_EQ(detail::ip_bin_parts(u"256.300.1023.1"), (ipquad{100000000, 100101100, 1111111111, 1}));
    EXPECT_EQ(conversion_error([] { detail::ip_bin_parts(u"1.2.3.-5"); }), not_integer(u"5-"));
    EXPECT_EQ(conversion_error([] { detail::ip_bin_parts(u"1024.2.3.4"); }), not_integer(u"10000000000"));
}

TEST(IpMaskDetail, IntToBin) {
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
        EXPECT_EQ(detail::int_to_bin(c.n), c.bits) << c.n;
    }
}

TEST(IpMaskDetail, ReverseStr) {
    EXPECT_EQ(detail::reverse_str(u""), u"");
    EXPECT_EQ(detail::reverse_str(u"a"), u"a");
    EXPECT_EQ(detail::reverse_str(u"abc"), u"cba");
    // Code units, not characters: a surrogate pair comes out swapped.
    EXPECT_EQ(detail::reverse_str(u"x\U0001F600"), u"\xDE00\xD83Dx");
}

TEST(IpMaskDetail, IntMod) {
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
        EXPECT_EQ(detail::int_mod(c.a, c.b), c.r) << c.a << " mod " << c.b;
    }
    EXPECT_THROW(detail::int_mod(1, 0), Exception);
}

TEST(IpMaskDetail, NetBitsAndBcastBits) {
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
        EXPECT_EQ(detail::net_bits(c.address_bits, c.mask_bits), c.net);
        EXPECT_EQ(detail::bcast_bits(c.address_bits, c.mask_bits), c.bcast);
    }
    // A mask bit beyond the end of the address bits: the missing address bit is read as
    // the empty text, whether the mask bit there is 1 or 0.
    for (std::u16string_view mask : {u"111111111", u"111111110", u"000000000"}) {
        SCOPED_TRACE(trace(mask));
        EXPECT_EQ(conversion_error([&] { detail::net_bits(u"11111111", mask); }), not_integer(u""));
        EXPECT_EQ(conversion_error([&] { detail::bcast_bits(u"11111111", mask); }), not_integer(u""));
    }
}

TEST(IpMaskDetail, BinToDec) {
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
        EXPECT_EQ(detail::bin_to_dec(c.bits), c.decimal) << utf16_to_utf8(c.bits);
    }
}

TEST(IpMaskDetail, IpValue) {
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
        EXPECT_EQ(detail::ip_value(c.text), c.value) << utf16_to_utf8(c.text);
    }
    EXPECT_EQ(conversion_error([] { detail::ip_value(u"1.2.3.x"); }), not_integer(u"x"));
}

TEST(IpMaskDetail, IpBetween) {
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
        EXPECT_EQ(detail::ip_between(c.x, c.lo, c.hi), c.between);
    }
    // The high end is read only when the low end is not above x.
    EXPECT_FALSE(detail::ip_between(u"1.0.0.0", u"2.0.0.0", u"not an address"));
    EXPECT_EQ(conversion_error([] { detail::ip_between(u"3.0.0.0", u"2.0.0.0", u"1.2.3.x"); }), not_integer(u"x"));
}

}  // namespace
}  // namespace zendra
