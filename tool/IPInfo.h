// A snapshot of the computer's network adapters and their IPv4 settings, taken once and
// kept as a small tree: the snapshot, one adapter per system adapter in the system's
// order, and address entries (an address text with its mask text).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/adapters.h"

namespace zendra {

// The size of the buffer the adapter list must fit.
inline constexpr std::uint32_t adapter_buffer_size = 5120;

class TInfoIPAddress {
public:
    // The entry's address and mask texts; none gives two empty texts. `system` converts
    // the record's texts.
    TInfoIPAddress(const platform::AdapterAddress* Addr, platform::AdapterQuery& system);

    const std::u16string& Address() const { return FAddress; }
    const std::u16string& Netmask() const { return FNetmask; }
    // Address "/" mask; empty when both texts are empty.
    std::u16string asString() const;

private:
    std::u16string FAddress;
    std::u16string FNetmask;
};

using InfoIPAddressList = std::vector<std::unique_ptr<TInfoIPAddress>>;

class TAdapter {
public:
    TAdapter(const platform::AdapterRecord& adapterInfo, platform::AdapterQuery& system);

    std::int32_t ComboIndex() const { return FComboIndex; }
    const std::u16string& Name() const { return FName; }
    const std::u16string& Description() const { return FDescription; }
    std::int32_t HWAddressLength() const { return FHWAddressLength; }
    const std::u16string& HWAddress() const { return FHWAddress; }
    std::int32_t AIndex() const { return FAIndex; }
    std::int32_t AType() const { return FAType; }
    bool DHCPEnabled() const { return FDHCPEnabled; }
    const TInfoIPAddress& CurrentIPAddress() const { return *FCurrentIPAddress; }
    // Both raise ListIndexError for an index outside 0 to the count - 1.
    const TInfoIPAddress& IPAddresses(std::int32_t index) const;
    std::int32_t MaxIPAddresses() const { return static_cast<std::int32_t>(FIPAddressList.size()); }
    const TInfoIPAddress& Gateways(std::int32_t index) const;
    std::int32_t MaxGateways() const { return static_cast<std::int32_t>(FGatewayList.size()); }
    const TInfoIPAddress& DHCPServer() const { return *FDHCPServer; }
    bool HaveWINS() const { return FHaveWINS; }
    const TInfoIPAddress& PrimaryWINSServer() const { return *FPrimaryWINSServer; }
    const TInfoIPAddress& SecondaryWINSServer() const { return *FSecondaryWINSServer; }

private:
    std::int32_t FComboIndex = 0;  // never filled
    std::u16string FName;
    std::u16string FDescription;
    std::int32_t FHWAddressLength = 0;
    std::u16string FHWAddress;
    std::int32_t FAIndex = 0;
    std::int32_t FAType = 0;
    bool FDHCPEnabled = false;
    std::unique_ptr<TInfoIPAddress> FCurrentIPAddress;
    InfoIPAddressList FIPAddressList;
    InfoIPAddressList FGatewayList;
    std::unique_ptr<TInfoIPAddress> FDHCPServer;
    bool FHaveWINS = false;
    std::unique_ptr<TInfoIPAddress> FPrimaryWINSServer;
    std::unique_ptr<TInfoIPAddress> FSecondaryWINSServer;
};

class TIPInfo {
public:
    // Asks the system once. When the system refuses, raises OSError with its code and the
    // message "System Error.  Code: %d." CR LF and the system's text for the code.
    explicit TIPInfo(platform::AdapterQuery& query);

    // Raises ListIndexError for an index outside 0 to MaxAdapters - 1.
    const TAdapter& Adapters(std::int32_t index) const;
    std::int32_t MaxAdapters() const { return static_cast<std::int32_t>(FAdapters.size()); }

private:
    std::vector<std::unique_ptr<TAdapter>> FAdapters;
};

// Each of the first `count` bytes as two upper-case hexadecimal digits, ":" between them;
// a count of 0 or less gives the empty text.
std::u16string FormatHWAddress(const std::uint8_t* bytes, std::int32_t count);

// Empties `list`, then appends one entry per entry of the chain, in the chain's order.
void FillAddressList(const std::vector<platform::AdapterAddress>& chain, InfoIPAddressList& list,
                     platform::AdapterQuery& system);

}  // namespace zendra
