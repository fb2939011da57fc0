/*
 * Turns the records that platform::AdapterQuery returns into the snapshot tree. TIPInfo asks the
 * query once and makes one TAdapter per record, in the returned order. Each TAdapter builds
 * TInfoIPAddress entries for its current address, its address and gateway chains, and its DHCP and
 * WINS servers. Every text taken from a record passes through record_text, which bounds it before
 * the same query object converts it. Lookups by index check bounds and raise ListIndexError.
 */
#include "tool/IPInfo.h"

#include <algorithm>

#include "common/errors.h"
#include "common/text.h"

namespace zendra {
namespace {

// The record's texts are fixed arrays of single-byte characters: a text ends at its first
// zero byte, or fills the whole array when it holds none.
std::u16string record_text(platform::AdapterQuery& query, const std::string& bytes,
                           std::size_t array_size) {
    std::string_view text(bytes);
    text = text.substr(0, std::min(text.size(), array_size));
    text = text.substr(0, std::min(text.find('\0'), text.size()));
    return query.from_ansi(text);
}

// The array sizes of the record's text fields, each used as the upper bound in record_text.
constexpr std::size_t adapter_name_size = 260;
constexpr std::size_t description_size = 132;
constexpr std::size_t address_string_size = 16;

const TInfoIPAddress& item(const InfoIPAddressList& list, std::int32_t index) {
    // The negative test comes first, so the cast to size_t cannot turn a negative index into a
    // large one.
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) throw ListIndexError(index);
    return *list[static_cast<std::size_t>(index)];
}

}  // namespace

TInfoIPAddress::TInfoIPAddress(const platform::AdapterAddress* Addr,
                               platform::AdapterQuery& system) {
    // A null pointer leaves both texts empty, and asString then gives empty text.
    if (Addr == nullptr) return;
    FAddress = record_text(system, Addr->address, address_string_size);
    FNetmask = record_text(system, Addr->mask, address_string_size);
}

std::u16string TInfoIPAddress::asString() const {
    if (FAddress.empty() && FNetmask.empty()) return {};
    return FAddress + u"/" + FNetmask;
}

// At most the array's size of bytes is formatted, whatever length the record claims, and a length
// of 0 or less gives empty text. A record without a current address still gets an entry with empty
// texts, so CurrentIPAddress has one to return.
TAdapter::TAdapter(const platform::AdapterRecord& adapterInfo, platform::AdapterQuery& system)
    : FName(record_text(system, adapterInfo.name, adapter_name_size)),
      FDescription(record_text(system, adapterInfo.description, description_size)),
      FHWAddressLength(adapterInfo.hw_address_length),
      FHWAddress(
          FormatHWAddress(adapterInfo.hw_address.data(),
                          std::min(adapterInfo.hw_address_length,
                                   static_cast<std::int32_t>(adapterInfo.hw_address.size())))),
      FAIndex(static_cast<std::int32_t>(adapterInfo.index)),
      FAType(static_cast<std::int32_t>(adapterInfo.type)),
      FDHCPEnabled(adapterInfo.dhcp_enabled),
      FCurrentIPAddress(std::make_unique<TInfoIPAddress>(
          adapterInfo.current_address ? &*adapterInfo.current_address : nullptr, system)) {
    FillAddressList(adapterInfo.addresses, FIPAddressList, system);
    FillAddressList(adapterInfo.gateways, FGatewayList, system);
    // These entries are built from addresses embedded in the record, so their pointers are never
    // null and the accessors need no check.
    FDHCPServer = std::make_unique<TInfoIPAddress>(&adapterInfo.dhcp_server, system);
    FHaveWINS = adapterInfo.have_wins;
    FPrimaryWINSServer = std::make_unique<TInfoIPAddress>(&adapterInfo.primary_wins, system);
    FSecondaryWINSServer = std::make_unique<TInfoIPAddress>(&adapterInfo.secondary_wins, system);
}

const TInfoIPAddress& TAdapter::IPAddresses(std::int32_t index) const {
    return item(FIPAddressList, index);
}

const TInfoIPAddress& TAdapter::Gateways(std::int32_t index) const {
    return item(FGatewayList, index);
}

TIPInfo::TIPInfo(platform::AdapterQuery& query) {
    std::vector<platform::AdapterRecord> records;
    const std::uint32_t result = query.get_adapters_info(records, adapter_buffer_size);
    // A nonzero result ends construction with the code and the query's text for it.
    if (result != 0) throw system_call_error(result, query.error_text(result));
    for (const platform::AdapterRecord& record : records)
        FAdapters.push_back(std::make_unique<TAdapter>(record, query));
}

const TAdapter& TIPInfo::Adapters(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= FAdapters.size())
        throw ListIndexError(index);
    return *FAdapters[static_cast<std::size_t>(index)];
}

std::u16string FormatHWAddress(const std::uint8_t* bytes, std::int32_t count) {
    // Bytes 0x00, 0x1A and 0x2B give "00:1A:2B". For 0x1A, the high half is 1 and the low half is
    // 10, which is the digit "A". The trailing ":" is dropped below.
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    std::u16string text;
    for (std::int32_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
        text += u':';
    }
    if (!text.empty()) text.pop_back();
    return text;
}

void FillAddressList(const std::vector<platform::AdapterAddress>& chain, InfoIPAddressList& list,
                     platform::AdapterQuery& system) {
    // Clearing first means a second fill replaces the entries instead of adding to them.
    list.clear();
    for (const platform::AdapterAddress& entry : chain)
        list.push_back(std::make_unique<TInfoIPAddress>(&entry, system));
}

}  // namespace zendra
