#include "common/ipmask.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/errors.h"
#include "common/text.h"
#include "common/tests/ipmask_test_support.h"

namespace zendra {
namespace {

using detail::ipquad;
using namespace ipmask_testing;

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
        {u"\"1\"\"2\".3.4", 0},             // one item holding 1"2, then 3 and 4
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
        EXPECT_EQ(conversion_error([&] { network_address(c.address, c.mask); }),
                  not_integer(c.rejected));
        EXPECT_EQ(conversion_error([&] { broadcast_address(c.address, c.mask); }),
                  not_integer(c.rejected));
        EXPECT_EQ(
            conversion_error([&] { nets_overlap(c.address, c.mask, u"10.0.0.0", u"255.0.0.0"); }),
            not_integer(c.rejected));
        EXPECT_EQ(
            conversion_error([&] { nets_overlap(u"10.0.0.0", u"255.0.0.0", c.address, c.mask); }),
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
        SCOPED_TRACE(
            trace(c.address1 + u"/" + c.mask1 + u" against " + c.address2 + u"/" + c.mask2));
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
        {u"10.150.3.7", {10, 150, 3, 7}}, {u" 10. 150.  3. 7", {10, 150, 3, 7}},
        {u"1.2.3.256", {1, 2, 3, 256}},   {u"-1.+2.$10.0x10", {-1, 2, 16, 16}},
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

TEST(IpMaskDetail, MaskRange) {
    struct Case {
        std::u16string address, mask;
        ipquad network, broadcast;
    };
    const Case cases[] = {
        {u"10.150.3.7", u"255.255.255.0", {10, 150, 3, 0}, {10, 150, 3, 255}},
        {u"10.150.3.7", u"255.0.255.0", {10, 0, 3, 0}, {10, 255, 3, 255}},
        // Bit texts line up at the left: a longer address part gives up its low bits,
        // and a part's result has as many bits as its mask part.
        {u"256.511.1023.1", u"255.255.255.255", {128, 255, 255, 1}, {128, 255, 255, 1}},
        {u"300.1023.1023.1", u"300.512.0.0", {300, 512, 0, 0}, {511, 1023, 255, 255}},
        {u"1023.1023.1023.1023", u"0.0.0.0", {0, 0, 0, 0}, {255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(trace(c.address + u" / " + c.mask));
        const detail::masked_range range = detail::mask_range(c.address, c.mask);
        EXPECT_EQ(range.network, c.network);
        EXPECT_EQ(range.broadcast, c.broadcast);
    }
    // The address is checked whole before the mask, the mask before any part's lengths.
    struct Failure {
        std::u16string address, mask, rejected;
    };
    const Failure failures[] = {
        {u"1.2.3.-5", u"1.2.3.x", u"5-"},
        {u"1.2.-2147483648.1024", u"255.255.255.0", u"8463847412-"},
        {u"1.2.3.2147483647", u"255.255.255.0", std::u16string(31, u'1')},
        {u"1.2.3.4", u"1.2.3.-1", u"1-"},
        {u"1.2.3.4", u"1024.0.0.0", u"10000000000"},
        {u"1.2.3.4", u"255.255.512.1024", u"10000000000"},
        {u"1.2.3.4", u"512.0.0.0", u""},
        {u"1.2.3.256", u"0.0.0.512", u""},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(trace(f.address + u" / " + f.mask));
        EXPECT_EQ(conversion_error([&] { detail::mask_range(f.address, f.mask); }),
                  not_integer(f.rejected));
    }
}

TEST(IpMaskDetail, SignedValue) {
    struct Case {
        ipquad parts;
        std::int32_t value;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, 0},
        {{10, 150, 3, 7}, 10 * 16777216 + 150 * 65536 + 3 * 256 + 7},
        {{127, 255, 255, 255}, INT32_MAX},
        {{128, 0, 0, 0}, INT32_MIN},
        {{255, 255, 255, 255}, -1},
        {{192, 168, 1, 1}, static_cast<std::int32_t>(quad(192, 168, 1, 1))},
        // Parts above 255 spill into their neighbour or are cut off at the top.
        {{1, 2, 3, 256}, static_cast<std::int32_t>(quad(1, 2, 4, 0))},
        {{1, 2, 1023, 1023}, static_cast<std::int32_t>(quad(1, 6, 2, 255))},
        {{511, 0, 0, 0}, static_cast<std::int32_t>(quad(255, 0, 0, 0))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::signed_value(c.parts), c.value) << c.value;
    }
}

}  // namespace
}  // namespace zendra
