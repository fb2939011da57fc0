// The adapter snapshot and the proposal over the real system's interfaces, in a network
// namespace of the test's own (run through scripts/in-netns.sh): it starts with loopback
// alone and adds a veth pair with addresses and a default route.
#include <gtest/gtest.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "platform/linux/adapters.h"
#include "tool/IPInfo.h"
#include "tool/proposal.h"
#include "tool/random_generator.h"

extern char** environ;

namespace zendra {
namespace {

// Runs `ip` with the arguments; true when it succeeds.
bool ip(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "ip");
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ip", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class RealAdapters : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for its own network namespace";
        // Outside a namespace of its own the test would change the machine's interfaces.
        const auto interfaces = platform::system_interfaces();
        if (interfaces.size() != 1 || interfaces[0].name != "lo") {
            GTEST_SKIP()
                << "run through scripts/in-netns.sh: the namespace must hold loopback alone";
        }
    }

    void TearDown() override {
        if (!IsSkipped()) ip({"link", "del", "va"});
    }

    // A snapshot of the system's adapters fails with this system error.
    static void expect_snapshot_error(int code, std::u16string_view message) {
        const auto query = platform::make_adapter_query();
        try {
            TIPInfo info(*query);
            ADD_FAILURE() << "the snapshot succeeded; expected the system error " << code;
        } catch (const OSError& e) {
            EXPECT_EQ(e.code(), code);
            EXPECT_EQ(e.message(), message);
        }
    }

    // va (with addresses and the default route) and its peer vb (without IPv4).
    static void add_veth_pair() {
        ASSERT_TRUE(ip({"link", "add", "va", "type", "veth", "peer", "name", "vb"}));
        ASSERT_TRUE(ip({"link", "set", "va", "address", "02:1a:2b:3c:4d:5e"}));
        ASSERT_TRUE(ip({"addr", "add", "10.9.8.7/24", "dev", "va"}));
        ASSERT_TRUE(ip({"addr", "add", "192.168.77.1/16", "dev", "va"}));
        ASSERT_TRUE(ip({"link", "set", "va", "up"}));
        ASSERT_TRUE(ip({"link", "set", "vb", "up"}));
        ASSERT_TRUE(ip({"route", "add", "default", "via", "10.9.8.1", "dev", "va"}));
    }
};

TEST_F(RealAdapters, LoopbackAloneGivesTheSystemError232) {
    expect_snapshot_error(232, u"System Error.  Code: 232.\r\nNo data available");
}

TEST_F(RealAdapters, SnapshotHoldsTheInterfacesAddressesGatewaysAndHardwareAddress) {
    add_veth_pair();
    const auto query = platform::make_adapter_query();
    const TIPInfo info(*query);
    ASSERT_EQ(info.MaxAdapters(), 2);
    // The system's order is the order of the interface indexes.
    const bool va_first = if_nametoindex("va") < if_nametoindex("vb");
    const TAdapter& va = info.Adapters(va_first ? 0 : 1);
    const TAdapter& vb = info.Adapters(va_first ? 1 : 0);

    EXPECT_EQ(va.Name(), u"va");
    EXPECT_EQ(va.AIndex(), static_cast<std::int32_t>(if_nametoindex("va")));
    EXPECT_EQ(va.AType(), 6);
    EXPECT_EQ(va.HWAddressLength(), 6);
    EXPECT_EQ(va.HWAddress(), u"02:1A:2B:3C:4D:5E");
    ASSERT_EQ(va.MaxIPAddresses(), 2);
    EXPECT_EQ(va.IPAddresses(0).asString(), u"10.9.8.7/255.255.255.0");
    EXPECT_EQ(va.IPAddresses(1).asString(), u"192.168.77.1/255.255.0.0");
    ASSERT_EQ(va.MaxGateways(), 1);
    EXPECT_EQ(va.Gateways(0).Address(), u"10.9.8.1");

    EXPECT_EQ(vb.Name(), u"vb");
    ASSERT_EQ(vb.MaxIPAddresses(), 1);
    EXPECT_EQ(vb.IPAddresses(0).asString(), u"0.0.0.0/0.0.0.0");
}

// An address may carry a label of its own ("va:1" as an alias, or any other text); it
// still belongs to its interface, and the proposal must keep clear of it.
TEST_F(RealAdapters, LabelledAddressesBelongToTheirInterface) {
    add_veth_pair();
    ASSERT_TRUE(ip({"addr", "add", "10.160.0.1/12", "dev", "va", "label", "va:1"}));
    ASSERT_TRUE(ip({"addr", "add", "172.16.0.1/13", "dev", "vb", "label", "other"}));
    const auto query = platform::make_adapter_query();
    const TIPInfo info(*query);
    ASSERT_EQ(info.MaxAdapters(), 2);
    const bool va_first = if_nametoindex("va") < if_nametoindex("vb");
    const TAdapter& va = info.Adapters(va_first ? 0 : 1);
    const TAdapter& vb = info.Adapters(va_first ? 1 : 0);
    ASSERT_EQ(va.MaxIPAddresses(), 3);
    EXPECT_EQ(va.IPAddresses(0).asString(), u"10.9.8.7/255.255.255.0");
    EXPECT_EQ(va.IPAddresses(1).asString(), u"192.168.77.1/255.255.0.0");
    EXPECT_EQ(va.IPAddresses(2).asString(), u"10.160.0.1/255.240.0.0");
    ASSERT_EQ(vb.MaxIPAddresses(), 1);
    EXPECT_EQ(vb.IPAddresses(0).asString(), u"172.16.0.1/255.248.0.0");
}

TEST_F(RealAdapters, TooManyAddressesForTheBufferGiveTheSystemError111) {
    add_veth_pair();
    // Two adapters and 2 + 119 further entries need 640 * 2 + 40 * 120 bytes.
    for (int i = 1; i <= 119; ++i) {
        ASSERT_TRUE(ip({"addr", "add", "10.20." + std::to_string(i) + ".1/24", "dev", "va"}));
    }
    expect_snapshot_error(111, u"System Error.  Code: 111.\r\nNo buffer space available");
}

TEST_F(RealAdapters, TheProposalAvoidsTheComputersRanges) {
    add_veth_pair();
    ASSERT_TRUE(ip({"addr", "add", "10.0.0.5/8", "dev", "vb"}));
    const auto query = platform::make_adapter_query();
    ClockSeededRandom random;
    const std::u16string proposal = propose_range(adapter_pairs(TIPInfo(*query)), random);
    EXPECT_EQ(proposal.substr(0, 4), u"172.") << std::string(proposal.begin(), proposal.end());
}

}  // namespace
}  // namespace zendra
