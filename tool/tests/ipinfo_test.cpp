/*
 * Checks TIPInfo and its TAdapter and TInfoIPAddress entries against a fake adapter query. TIPInfo
 * asks the query once, at construction, and copies each record into an adapter with its address,
 * gateway, DHCP and WINS entries, turning byte texts into UTF-16. A nonzero result from the query
 * becomes an OSError, and reading an index outside any list raises ListIndexError naming that
 * index. FormatHWAddress and FillAddressList are also tested on their own.
 */
#include "tool/IPInfo.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "tool/tests/tool_fakes.h"

namespace zendra {
namespace {

using testing_fakes::adapter_with;
using testing_fakes::FakeAdapterQuery;

// The fake records the buffer size it was asked with, and the adapters and their addresses keep
// the order of the records.
TEST(TIPInfo, AsksForTheListWithA5120ByteBufferAndKeepsTheSystemsOrder) {
    FakeAdapterQuery query;
    query.records = {adapter_with({{"192.168.1.20", "255.255.255.0"}}),
                     adapter_with({{"10.1.1.1", "255.0.0.0"},
                                   {"10.2.2.2", "255.255.0.0"},
                                   {"10.3.3.3", "255.255.255.0"}})};
    query.records[0].name = "first";
    query.records[1].name = "second";

    const TIPInfo info(query);

    EXPECT_EQ(query.asked_buffer_size, 5120u);
    ASSERT_EQ(info.MaxAdapters(), 2);
    EXPECT_EQ(info.Adapters(0).Name(), u"first");
    const TAdapter& second = info.Adapters(1);
    EXPECT_EQ(second.Name(), u"second");
    ASSERT_EQ(second.MaxIPAddresses(), 3);
    EXPECT_EQ(second.IPAddresses(0).Address(), u"10.1.1.1");
    EXPECT_EQ(second.IPAddresses(0).Netmask(), u"255.0.0.0");
    EXPECT_EQ(second.IPAddresses(1).Address(), u"10.2.2.2");
    EXPECT_EQ(second.IPAddresses(2).Address(), u"10.3.3.3");
    EXPECT_EQ(second.IPAddresses(2).Netmask(), u"255.255.255.0");
}

TEST(TIPInfo, IndexesOutsideTheListsRaiseTheListIndexError) {
    FakeAdapterQuery query;
    // Two adapters, each with a single address.
    query.records = {adapter_with({{"1.1.1.1", "255.0.0.0"}}),
                     adapter_with({{"2.2.2.2", "255.0.0.0"}})};
    const TIPInfo info(query);

    // Yields the message of a ListIndexError, or "no error" when the read returns, so a missing
    // throw shows up as a mismatch; other exception types escape and fail the test.
    const auto message_of = [](const auto& read) -> std::u16string {
        try {
            read();
        } catch (const ListIndexError& e) {
            return e.message();
        }
        return u"no error";
    };
    // 2 is one past the last adapter and -1 is below the first; both are reported with the index
    // as given.
    EXPECT_EQ(message_of([&] { info.Adapters(2); }), u"List index out of bounds (2)");
    EXPECT_EQ(message_of([&] { info.Adapters(-1); }), u"List index out of bounds (-1)");
    EXPECT_EQ(message_of([&] { info.Adapters(0).IPAddresses(1); }),
              u"List index out of bounds (1)");
    EXPECT_EQ(message_of([&] { info.Adapters(0).Gateways(1); }), u"List index out of bounds (1)");
}

TEST(TIPInfo, SystemRefusalsRaiseTheSystemErrorWithItsCodeAndText) {
    for (const std::uint32_t code : {111u, 232u}) {
        FakeAdapterQuery query;
        query.records = {adapter_with({{"1.1.1.1", "255.0.0.0"}})};
        query.result = code;
        // Each nonzero result must make the constructor throw; ADD_FAILURE catches a constructor
        // that returns instead.
        try {
            TIPInfo info(query);
            ADD_FAILURE() << "no error for code " << code;
        } catch (const OSError& e) {
            EXPECT_EQ(e.code(), static_cast<int>(code));
            // The system's text loses its trailing blanks, line breaks and periods.
            EXPECT_EQ(e.message(),
                      u"System Error.  Code: " + to_u16(code) + u".\r\nText of " + to_u16(code));
        }
    }
}

TEST(TAdapter, CopiesEveryFieldOfTheRecord) {
    FakeAdapterQuery query;
    // Each record field gets a distinct value, so a field copied into the wrong place would show.
    platform::AdapterRecord record = adapter_with({{"10.0.0.2", "255.255.255.0"}});
    record.name = "{8A1F}";
    record.description = "Realtek PCIe GbE";
    record.hw_address_length = 6;
    record.hw_address = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    record.index = 7;
    record.type = 71;
    record.dhcp_enabled = true;
    record.current_address = platform::AdapterAddress{"10.1.2.3", "255.0.0.0"};
    record.gateways = {{"10.0.0.1", "255.255.255.255"}, {"10.0.0.254", "255.255.255.255"}};
    record.dhcp_server = {"10.0.0.1", "255.255.255.255"};
    record.have_wins = true;
    record.primary_wins = {"10.0.0.3", ""};
    record.secondary_wins = {"", ""};
    query.records = {record};

    const TIPInfo info(query);
    const TAdapter& adapter = info.Adapters(0);
    // The first adapter's ComboIndex is 0.
    EXPECT_EQ(adapter.ComboIndex(), 0);
    EXPECT_EQ(adapter.Name(), u"{8A1F}");
    EXPECT_EQ(adapter.Description(), u"Realtek PCIe GbE");
    EXPECT_EQ(adapter.HWAddressLength(), 6);
    // The six bytes appear as upper-case hex pairs joined by colons.
    EXPECT_EQ(adapter.HWAddress(), u"00:1A:2B:3C:4D:5E");
    EXPECT_EQ(adapter.AIndex(), 7);
    EXPECT_EQ(adapter.AType(), 71);
    EXPECT_TRUE(adapter.DHCPEnabled());
    EXPECT_EQ(adapter.CurrentIPAddress().asString(), u"10.1.2.3/255.0.0.0");
    ASSERT_EQ(adapter.MaxGateways(), 2);
    EXPECT_EQ(adapter.Gateways(1).Address(), u"10.0.0.254");
    EXPECT_EQ(adapter.DHCPServer().Address(), u"10.0.0.1");
    EXPECT_TRUE(adapter.HaveWINS());
    // An entry with an address but an empty mask still gets the slash; one whose two texts are
    // both empty prints nothing.
    EXPECT_EQ(adapter.PrimaryWINSServer().asString(), u"10.0.0.3/");
    EXPECT_EQ(adapter.SecondaryWINSServer().asString(), u"");
}

TEST(TAdapter, WithoutACurrentAddressHasAnEntryWithEmptyTexts) {
    FakeAdapterQuery query;
    query.records = {adapter_with({{"0.0.0.0", "0.0.0.0"}})};
    const TIPInfo info(query);
    const TInfoIPAddress& current = info.Adapters(0).CurrentIPAddress();
    EXPECT_EQ(current.Address(), u"");
    EXPECT_EQ(current.Netmask(), u"");
    EXPECT_EQ(current.asString(), u"");
    // The entry the system gives an adapter without IPv4 is kept as it is.
    EXPECT_EQ(info.Adapters(0).IPAddresses(0).asString(), u"0.0.0.0/0.0.0.0");
}

TEST(TAdapter, RecordTextsEndAtTheirFirstZeroByteOrFillTheirArray) {
    FakeAdapterQuery query;
    // Texts are cut at their first zero byte; the description, which has no zero byte, keeps only
    // its first 132 characters.
    platform::AdapterRecord record =
        adapter_with({{std::string("10.0.0.1\0garbage", 16), "255.0.0.0"}});
    record.description = std::string(132, 'D') + "beyond the array";
    record.name = std::string("eth0\0{stale}", 12);
    query.records = {record};

    const TIPInfo info(query);
    EXPECT_EQ(info.Adapters(0).Description(), std::u16string(132, u'D'));
    EXPECT_EQ(info.Adapters(0).Name(), u"eth0");
    EXPECT_EQ(info.Adapters(0).IPAddresses(0).Address(), u"10.0.0.1");
}

TEST(FormatHWAddress, TwoUpperCaseDigitsPerByteWithColonsBetween) {
    const std::uint8_t bytes[8] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0xFF, 0x07};
    // The length decides how many bytes are read; a length of zero or below gives an empty text.
    EXPECT_EQ(FormatHWAddress(bytes, 6), u"00:1A:2B:3C:4D:5E");
    EXPECT_EQ(FormatHWAddress(bytes, 8), u"00:1A:2B:3C:4D:5E:FF:07");
    EXPECT_EQ(FormatHWAddress(bytes, 1), u"00");
    EXPECT_EQ(FormatHWAddress(bytes, 0), u"");
    EXPECT_EQ(FormatHWAddress(bytes, -3), u"");
}

TEST(TAdapter, AReportedLengthBeyondTheHeldBytesReadsOnlyTheHeldOnes) {
    FakeAdapterQuery query;
    platform::AdapterRecord record = adapter_with({{"10.0.0.1", "255.0.0.0"}});
    record.hw_address_length = 40;
    record.hw_address = {1, 2, 3, 4, 5, 6, 7, 8};
    query.records = {record};
    const TIPInfo info(query);
    // HWAddressLength reports the record's 40 as it is, but the text stops at the 8 bytes the
    // record holds.
    EXPECT_EQ(info.Adapters(0).HWAddressLength(), 40);
    EXPECT_EQ(info.Adapters(0).HWAddress(), u"01:02:03:04:05:06:07:08");
}

TEST(FillAddressList, EmptiesTheListThenFollowsTheChainInOrder) {
    FakeAdapterQuery query;
    InfoIPAddressList list;
    FillAddressList({{"1.1.1.1", "255.0.0.0"}, {"2.2.2.2", "255.255.0.0"}}, list, query);
    // The second call replaces the two entries of the first rather than appending to them.
    FillAddressList({{"3.3.3.3", "255.255.255.0"}}, list, query);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->asString(), u"3.3.3.3/255.255.255.0");
}

TEST(TInfoIPAddress, AsStringJoinsAddressAndMaskUnlessBothAreEmpty) {
    FakeAdapterQuery query;
    const platform::AdapterAddress both{"10.1.2.3", "255.0.0.0"};
    const platform::AdapterAddress only_mask{"", "255.0.0.0"};
    // asString joins address and mask with '/' even when one side is empty; only a null address,
    // or two empty texts, give an empty string.
    EXPECT_EQ(TInfoIPAddress(&both, query).asString(), u"10.1.2.3/255.0.0.0");
    EXPECT_EQ(TInfoIPAddress(&only_mask, query).asString(), u"/255.0.0.0");
    EXPECT_EQ(TInfoIPAddress(nullptr, query).asString(), u"");
}

}  // namespace
}  // namespace zendra
