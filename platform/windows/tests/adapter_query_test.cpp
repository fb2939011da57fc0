// The adapter query on the system's real GetAdaptersInfo, the system's error texts and the
// browser's user agent.
//
// The adapter cases need a machine whose links the test knows: adapters_netns.sh runs each
// one in a network namespace of its own (with a wineserver of its own), after it has made
// the links the case names in ZENDRA_ADAPTER_CASE. Run any other way they skip.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/errors.h"
#include "platform/adapters.h"
#include "platform/browser.h"
#include "tool/IPInfo.h"

namespace zendra {
namespace {

using platform::AdapterAddress;
using platform::AdapterRecord;

// The records' texts as the tool reads them: up to the first zero byte.
std::string text(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

// Windows and wine word these two differently; either is the system's own text.
TEST(SystemErrorTexts, TheQuerysTwoFailuresReadAsTheSystemWritesThem) {
    const auto query = platform::make_adapter_query();
    struct Case {
        std::uint32_t code;
        std::vector<std::u16string> texts;  // Windows', wine's
    };
    const Case cases[] = {
        {platform::error_buffer_overflow,
         {u"The file name is too long.\r\n", u"Buffer overflow.\r\n"}},
        {platform::error_no_data, {u"The pipe is being closed.\r\n", u"Pipe closed.\r\n"}},
    };
    for (const Case& c : cases) {
        const std::u16string text = query->error_text(c.code);
        EXPECT_TRUE(text == c.texts[0] || text == c.texts[1])
            << c.code << ": " << std::string(text.begin(), text.end());
    }
}

TEST(SystemErrorTexts, SnapshotErrorCarriesCodeAndTheSystemTextWithoutItsEnd) {
    struct Failing final : platform::AdapterQuery {
        std::unique_ptr<platform::AdapterQuery> system = platform::make_adapter_query();
        std::uint32_t get_adapters_info(std::vector<AdapterRecord>&, std::uint32_t) override {
            return platform::error_buffer_overflow;
        }
        std::u16string error_text(std::uint32_t code) override { return system->error_text(code); }
        std::u16string from_ansi(std::string_view bytes) override {
            return system->from_ansi(bytes);
        }
    } query;
    std::u16string system_text = query.error_text(111);
    ASSERT_GE(system_text.size(), 3u);
    ASSERT_EQ(system_text.substr(system_text.size() - 3), u".\r\n");
    system_text.resize(system_text.size() - 3);
    try {
        TIPInfo snapshot(query);
        FAIL() << "no error";
    } catch (const OSError& error) {
        EXPECT_EQ(error.code(), 111);
        EXPECT_EQ(error.message(), u"System Error.  Code: 111.\r\n" + system_text);
    }
}

TEST(AnsiTexts, RecordBytesAreReadInTheSystemsAnsiCodePage) {
    const auto query = platform::make_adapter_query();
    EXPECT_EQ(query->from_ansi("eth0"), u"eth0");
    EXPECT_EQ(query->from_ansi(""), u"");
    if (GetACP() == 1252) {
        EXPECT_EQ(query->from_ansi("Ethernet \xE9t\xE9"), u"Ethernet été");
    }
    if (GetACP() == 936) {
        EXPECT_EQ(query->from_ansi("\xCD\xF8\xBF\xA8"), u"网卡");
    }
}

TEST(BrowserUserAgent, IsTheBrowsersMozillaText) {
    const std::u16string agent = platform::browser_user_agent();
    ASSERT_FALSE(agent.empty());
    EXPECT_EQ(agent.substr(0, 8), u"Mozilla/");
    EXPECT_NE(agent.find(u"Windows"), std::u16string::npos);
    EXPECT_EQ(agent.find(u'\0'), std::u16string::npos);
}

// One case of adapters_netns.sh: runs only when the script has made its links.
class AdapterCase : public testing::Test {
protected:
    void SetUp() override {
        const char* wanted = std::getenv("ZENDRA_ADAPTER_CASE");
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        if (wanted == nullptr || name != wanted)
            GTEST_SKIP() << "run by adapters_netns.sh, which makes its links";
    }

    std::uint32_t query(std::vector<AdapterRecord>& records) {
        return platform::make_adapter_query()->get_adapters_info(records, adapter_buffer_size);
    }
};

// Loopback alone.
TEST_F(AdapterCase, LoopbackOnly) {
    std::vector<AdapterRecord> records;
    EXPECT_EQ(query(records), platform::error_no_data);
    EXPECT_TRUE(records.empty());
    EXPECT_THROW(TIPInfo snapshot(*platform::make_adapter_query()), OSError);
}

// "va" (hardware address 00:1a:2b:3c:4d:5e) with 192.168.7.1/24, 192.168.8.1/16 and
// 10.9.0.1/8; "vb", its peer, without an address.
TEST_F(AdapterCase, TwoAdapters) {
    std::vector<AdapterRecord> records;
    ASSERT_EQ(query(records), 0u);
    ASSERT_EQ(records.size(), 2u);
    const AdapterRecord* va = nullptr;
    const AdapterRecord* vb = nullptr;
    for (const AdapterRecord& r : records) {
        if (text(r.description) == "va") va = &r;
        if (text(r.description) == "vb") vb = &r;
    }
    ASSERT_NE(va, nullptr);
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(va->hw_address_length, 6);
    EXPECT_EQ(va->hw_address, (std::vector<std::uint8_t>{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}));
    EXPECT_EQ(va->type, 6u);
    ASSERT_EQ(va->addresses.size(), 3u);
    const std::vector<AdapterAddress> expected{{"192.168.7.1", "255.255.255.0"},
                                               {"192.168.8.1", "255.255.0.0"},
                                               {"10.9.0.1", "255.0.0.0"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(text(va->addresses[i].address), expected[i].address) << i;
        EXPECT_EQ(text(va->addresses[i].mask), expected[i].mask) << i;
        EXPECT_EQ(va->addresses[i].address.size(), 16u) << "the whole fixed array";
    }
    ASSERT_EQ(vb->addresses.size(), 1u);
    EXPECT_EQ(text(vb->addresses[0].address), "0.0.0.0");
    EXPECT_EQ(text(vb->addresses[0].mask), "0.0.0.0");
    EXPECT_FALSE(vb->gateways.empty());

    // The tool's snapshot over the same records.
    TIPInfo snapshot(*platform::make_adapter_query());
    ASSERT_EQ(snapshot.MaxAdapters(), 2);
    bool seen_va = false;
    for (std::int32_t i = 0; i < snapshot.MaxAdapters(); ++i) {
        const TAdapter& adapter = snapshot.Adapters(i);
        if (adapter.Description() != u"va") continue;
        seen_va = true;
        EXPECT_EQ(adapter.HWAddress(), u"00:1A:2B:3C:4D:5E");
        ASSERT_EQ(adapter.MaxIPAddresses(), 3);
        EXPECT_EQ(adapter.IPAddresses(2).Address(), u"10.9.0.1");
        EXPECT_EQ(adapter.IPAddresses(2).Netmask(), u"255.0.0.0");
    }
    EXPECT_TRUE(seen_va);
}

// Seven links with one address each fit the 5,120-byte buffer. (Windows holds eight such
// 640-byte records there; wine also counts 40 bytes for each first address, so under wine
// the eighth overflows. Seven and nine give the same results on both.)
TEST_F(AdapterCase, SevenAdaptersFit) {
    std::vector<AdapterRecord> records;
    ASSERT_EQ(query(records), 0u);
    ASSERT_EQ(records.size(), 7u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(text(records[i].addresses.at(0).address), "10.20." + std::to_string(i) + ".1")
            << i;
    }
}

// Nine such links need more than the buffer: the query fails with 111 and the snapshot
// with the system error the tool shows.
TEST_F(AdapterCase, NineAdaptersOverflow) {
    std::vector<AdapterRecord> records;
    EXPECT_EQ(query(records), platform::error_buffer_overflow);
    EXPECT_TRUE(records.empty());
    try {
        TIPInfo snapshot(*platform::make_adapter_query());
        FAIL() << "no error";
    } catch (const OSError& error) {
        EXPECT_EQ(error.code(), 111);
        EXPECT_EQ(error.message().substr(0, 27), u"System Error.  Code: 111.\r\n");
    }
}

}  // namespace
}  // namespace zendra
