// The service against a real n2n peer: Debian's supernode on UDP 1888 and Debian's edge behind
// a translating "edge2.exe" wrapper, with fake echo and registration servers on loopback.
// The connect command must bring up the TAP device with the virtual address and make the
// service report itself connected. Needs root and /dev/net/tun; runs in a network namespace
// of its own (ports 1301, 1302, 1888).
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "common/iniUnit.h"
#include "common/text.h"
#include "tests/fakes/eventually.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/zensrv_harness.h"

namespace zendra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 10.150.3.7/24 on the supernode 127.0.0.1.
const char registration_reply[] = R"({"/dhcp.php": {"headers": ["ERROR: 0",
    "SESS: 5f2b9c0d8e7a41b3a6c4d2e1f0a9b8c7", "IPADDR: 177603335", "NETMASK: 255.255.255.0",
    "SN: 2130706433"]}})";

// IPv4 address and up-state of a network interface, as the system sees it now.
struct InterfaceState {
    std::string address;
    bool up = false;
};

std::optional<InterfaceState> interface_state(const std::string& name) {
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return std::nullopt;
    std::optional<InterfaceState> found;
    for (ifaddrs* i = all; i; i = i->ifa_next) {
        if (name != i->ifa_name || !i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text,
                  sizeof text);
        found = InterfaceState{text, (i->ifa_flags & IFF_UP) != 0};
    }
    freeifaddrs(all);
    return found;
}

// Why this machine cannot host the test, or nothing when it can.
std::optional<std::string> missing_prerequisite() {
    if (geteuid() != 0) return "needs root to create the TAP device";
    if (access("/dev/net/tun", R_OK | W_OK) != 0) return "needs /dev/net/tun";
    if (access("/usr/sbin/edge", X_OK) != 0 || access("/usr/bin/supernode", X_OK) != 0)
        return "needs Debian's n2n package (/usr/sbin/edge, /usr/bin/supernode)";
    return std::nullopt;
}

TEST(N2nPeer, ConnectBringsUpTheTapDeviceWithTheVirtualAddressAndReportsConnected) {
    if (auto missing = missing_prerequisite()) GTEST_SKIP() << *missing;

    testing::FakeHttpServer echo(R"({"/": {"body": "203.0.113.9"}})");
    testing::FakeHttpServer registration(registration_reply);
    ::setenv("ZENDRA_ECHO_SERVER", echo.host_port().c_str(), 1);
    ::setenv("ZENDRA_REGISTRATION_SERVER", registration.host_port().c_str(), 1);
    testing::ZensrvRun run;
    // Debian's supernode, for as long as the test runs; its output goes to the run's folder.
    testing::ChildProcess supernode("/usr/bin/supernode", {"-l", "1888"}, {}, run.root);
    ASSERT_TRUE(supernode.started());
    run.put_program("edge2.exe", N2N_EDGE_WRAPPER);
    run.put_program("nicswitch.exe", NICSWITCH_NOOP);
    ASSERT_TRUE(run.start());
    run.command(u"connect");

    auto connected = run.report_in_state(u"1", 60s);
    ASSERT_TRUE(connected.has_value()) << "the edge never registered with the supernode";
    EXPECT_EQ(connected->fields.at(2), u"10.150.3.7");
    EXPECT_EQ(connected->fields.at(3), u"255.255.255.0");
    EXPECT_EQ(connected->fields.at(5), u"games");
    EXPECT_EQ(connected->status_text(), u"虚拟网络已经连接成功!");
    const std::u16string mac = connected->fields.at(4);
    EXPECT_EQ(mac.size(), 17u);

    std::optional<InterfaceState> tap;
    for (int i = 0; i < 100 && !(tap = interface_state("edge0")); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(tap.has_value()) << "no edge0 with an IPv4 address";
    EXPECT_EQ(tap->address, "10.150.3.7");
    EXPECT_TRUE(tap->up);

    // The MAC the edge reported is kept with the network (written after the report, off the
    // acknowledgement's way).
    netset record;
    EXPECT_TRUE(testing::eventually([&] {
        return read_net(u"games", record) && record.mac == mac;
    })) << "kept MAC: "
        << utf16_to_utf8(record.mac);

    // Disconnecting ends the edge, and its device goes with it.
    run.command(u"disconnect");
    auto ended = run.report_where(
        [](const testing::Report& r) { return r.status_text() == u"虚拟网络连接已经断开!"; });
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->state(), u"0");
    for (int i = 0; i < 100 && interface_state("edge0"); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(interface_state("edge0").has_value());
}

}  // namespace
}  // namespace zendra
