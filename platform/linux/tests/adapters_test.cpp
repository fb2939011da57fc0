/*
 * Tests turning Linux interfaces into adapter records, with their addresses, gateways, types and
 * hardware addresses, and the byte size that decides whether a list fits the caller's buffer. Each
 * test builds interfaces with the helpers below, runs a 5120-byte query and checks the status and
 * the records.
 */
#include "platform/linux/adapters.h"

#include <gtest/gtest.h>
#include <net/if_arp.h>

namespace zendra::platform {
namespace {

// A plain wired interface: Ethernet ARP type, a fixed six-byte hardware address and the given IPv4
// address and mask pairs as host-order numbers, e.g. 0xC0A80114 for 192.168.1.20.
LinuxInterface interface(std::string name, std::uint32_t index,
                         std::vector<LinuxInterface::Ipv4> addresses = {}) {
    LinuxInterface i;
    i.name = std::move(name);
    i.index = index;
    i.arp_type = ARPHRD_ETHER;
    i.hw_address = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
    i.addresses = std::move(addresses);
    return i;
}

LinuxInterface loopback() {
    LinuxInterface lo = interface("lo", 1, {{0x7F000001, 0xFF000000}});
    lo.arp_type = ARPHRD_LOOPBACK;
    lo.loopback = true;
    lo.hw_address = {0, 0, 0, 0, 0, 0};
    return lo;
}

// Every query offers 5120 bytes, room for exactly eight plain records.
std::uint32_t query(const std::vector<LinuxInterface>& interfaces,
                    std::vector<AdapterRecord>& records) {
    return adapters_from_interfaces(interfaces, 5120, records);
}

// Loopback comes first here yet is dropped, and the other two keep their input order; the
// description is the interface name.
TEST(AdaptersFromInterfaces, ListsEveryInterfaceButLoopbackInOrder) {
    std::vector<AdapterRecord> records;
    ASSERT_EQ(
        query({loopback(), interface("eth0", 2, {{0xC0A80114, 0xFFFFFF00}}), interface("wlan0", 3)},
              records),
        0u);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].name, "eth0");
    EXPECT_EQ(records[0].description, "eth0");
    EXPECT_EQ(records[0].index, 2u);
    EXPECT_EQ(records[0].addresses,
              (std::vector<AdapterAddress>{{"192.168.1.20", "255.255.255.0"}}));
    EXPECT_EQ(records[1].name, "wlan0");
}

// With no IPv4 address, both lists hold one all-zero pair and no current address is set.
TEST(AdaptersFromInterfaces, AnInterfaceWithoutIpv4HasOneZeroEntry) {
    std::vector<AdapterRecord> records;
    ASSERT_EQ(query({interface("eth1", 4)}, records), 0u);
    EXPECT_EQ(records[0].addresses, (std::vector<AdapterAddress>{{"0.0.0.0", "0.0.0.0"}}));
    EXPECT_EQ(records[0].gateways, (std::vector<AdapterAddress>{{"0.0.0.0", "0.0.0.0"}}));
    EXPECT_FALSE(records[0].current_address.has_value());
}

// Addresses keep their order and masks; each gateway is paired with mask 255.255.255.255.
TEST(AdaptersFromInterfaces, KeepsEveryAddressAndDefaultGatewayInTheSystemsOrder) {
    LinuxInterface eth = interface(
        "eth0", 2, {{0x0A000005, 0xFF000000}, {0xAC100101, 0xFFF00000}, {0x0A000006, 0xFFFFFFFF}});
    eth.gateways = {0x0A000001, 0x0A0000FE};
    std::vector<AdapterRecord> records;
    ASSERT_EQ(query({eth}, records), 0u);
    EXPECT_EQ(records[0].addresses, (std::vector<AdapterAddress>{{"10.0.0.5", "255.0.0.0"},
                                                                 {"172.16.1.1", "255.240.0.0"},
                                                                 {"10.0.0.6", "255.255.255.255"}}));
    EXPECT_EQ(records[0].gateways,
              (std::vector<AdapterAddress>{{"10.0.0.1", "255.255.255.255"},
                                           {"10.0.0.254", "255.255.255.255"}}));
}

TEST(AdaptersFromInterfaces, HardwareAddressAndType) {
    struct Case {
        std::uint32_t arp_type;
        bool wireless;
        std::vector<std::uint8_t> hw;
        std::uint32_t type;
        std::int32_t length;
    };
    // Wired Ethernet gives type 6, wireless 71, PPP 23 and the other ARP types here 1; the length
    // follows the bytes given, capped so 20 bytes give 8.
    const Case cases[] = {
        {ARPHRD_ETHER, false, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, 6, 6},
        {ARPHRD_ETHER, true, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, 71, 6},
        {ARPHRD_PPP, false, {}, 23, 0},
        {ARPHRD_NONE, false, {}, 1, 0},
        // Longer link addresses are cut to the record's eight bytes.
        {ARPHRD_INFINIBAND, false, std::vector<std::uint8_t>(20, 0xAB), 1, 8},
    };
    for (const Case& c : cases) {
        LinuxInterface i = interface("x", 2);
        i.arp_type = c.arp_type;
        i.wireless = c.wireless;
        i.hw_address = c.hw;
        std::vector<AdapterRecord> records;
        ASSERT_EQ(query({i}, records), 0u);
        EXPECT_EQ(records[0].type, c.type) << c.arp_type;
        EXPECT_EQ(records[0].hw_address_length, c.length) << c.arp_type;
        EXPECT_EQ(records[0].hw_address.size(), static_cast<std::size_t>(c.length)) << c.arp_type;
    }
}

// Status 232, whose text is checked below as "No data available", comes for an empty list and for
// loopback alone, and no record is written.
TEST(AdaptersFromInterfaces, NoInterfaceBesideLoopbackIsError232) {
    std::vector<AdapterRecord> records;
    EXPECT_EQ(query({}, records), 232u);
    EXPECT_EQ(query({loopback()}, records), 232u);
    EXPECT_TRUE(records.empty());
}

std::vector<LinuxInterface> plain_interfaces(std::size_t count) {
    std::vector<LinuxInterface> list;
    for (std::size_t i = 0; i < count; ++i)
        list.push_back(interface("eth" + std::to_string(i), 2 + static_cast<std::uint32_t>(i)));
    return list;
}

TEST(AdaptersFromInterfaces, TheListMustFitTheBufferAsTheWindowsRecordsWould) {
    std::vector<AdapterRecord> records;
    EXPECT_EQ(query(plain_interfaces(8), records), 0u);  // 8 x 640 = 5120
    EXPECT_EQ(records.size(), 8u);

    records.clear();
    // Nine records need 9 x 640 = 5760 bytes, over 5120, so the status is 111 and no record is
    // kept.
    EXPECT_EQ(query(plain_interfaces(9), records), 111u);
    EXPECT_TRUE(records.empty());

    // Seven adapters leave room for 16 further entries of 40 bytes, addresses or gateways.
    auto seven = plain_interfaces(7);
    seven[0].addresses.assign(9, {0x0A000001, 0xFFFFFF00});  // 8 further
    seven[1].gateways.assign(9, 0x0A000001);                 // 8 further
    // 7 x 640 = 4480 plus 16 x 40 = 640 fills the 5120 bytes exactly.
    EXPECT_EQ(query(seven, records), 0u);
    seven[2].addresses.assign(2, {0x0A000002, 0xFFFFFF00});  // one more
    records.clear();
    // Two addresses on a third adapter add one more entry: 17 x 40 = 680 bytes exceed the 640
    // left.
    EXPECT_EQ(query(seven, records), 111u);
    EXPECT_TRUE(records.empty());
}

TEST(AdapterListSize, SixHundredFortyPerAdapterFortyPerFurtherEntry) {
    AdapterRecord one;
    one.addresses = {{"1.1.1.1", "255.0.0.0"}};
    one.gateways = {{"0.0.0.0", "0.0.0.0"}};
    AdapterRecord three_addresses = one;
    three_addresses.addresses.resize(3);
    three_addresses.gateways.resize(2);
    EXPECT_EQ(adapter_list_size({}), 0u);
    EXPECT_EQ(adapter_list_size({one}), 640u);
    // The second record's two extra addresses and one extra gateway give the 3 x 40; a first
    // address or gateway costs nothing beyond the 640.
    EXPECT_EQ(adapter_list_size({one, three_addresses}), 640u + 640u + 3 * 40u);
}

TEST(LinuxAdapterQuery, UsesTheGivenInterfacesAndTheSystemsErrorTexts) {
    int calls = 0;
    // The source counts its calls to show that one adapter query reads the interfaces once.
    auto adapters = make_adapter_query([&] {
        ++calls;
        return std::vector<LinuxInterface>{loopback()};
    });
    std::vector<AdapterRecord> records;
    EXPECT_EQ(adapters->get_adapters_info(records, 5120), 232u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(adapters->error_text(232), u"No data available");
    EXPECT_EQ(adapters->error_text(111), u"No buffer space available");
    // from_ansi reads the bytes as UTF-8, so the two bytes C3 A9 become é.
    EXPECT_EQ(adapters->from_ansi("caf\xC3\xA9"), u"caf\u00e9");
}

}  // namespace
}  // namespace zendra::platform
