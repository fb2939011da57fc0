// The adapter query on Windows: one call of GetAdaptersInfo into the caller's buffer size,
// its records copied as the system filled them.
#include "platform/adapters.h"

#include <winsock2.h>
#include <iphlpapi.h>

#include <algorithm>
#include <vector>

#include "platform/windows/system_message.h"
#include "platform/windows/wide_text.h"

namespace zendra::platform {
namespace {

// A fixed array of single-byte characters, whole: the reader cuts it at its first zero.
template <std::size_t size>
std::string array_text(const char (&bytes)[size]) {
    return std::string(bytes, size);
}

AdapterAddress entry(const IP_ADDR_STRING& address) {
    return {array_text(address.IpAddress.String), array_text(address.IpMask.String)};
}

std::vector<AdapterAddress> chain(const IP_ADDR_STRING& first) {
    std::vector<AdapterAddress> entries;
    for (const IP_ADDR_STRING* address = &first; address != nullptr; address = address->Next) {
        entries.push_back(entry(*address));
    }
    return entries;
}

AdapterRecord record_of(const IP_ADAPTER_INFO& adapter) {
    AdapterRecord record;
    record.name = array_text(adapter.AdapterName);
    record.description = array_text(adapter.Description);
    record.hw_address_length = static_cast<std::int32_t>(adapter.AddressLength);
    const std::size_t held = std::min<std::size_t>(adapter.AddressLength, sizeof adapter.Address);
    record.hw_address.assign(adapter.Address, adapter.Address + held);
    record.index = adapter.Index;
    record.type = adapter.Type;
    record.dhcp_enabled = adapter.DhcpEnabled != 0;
    if (adapter.CurrentIpAddress != nullptr)
        record.current_address = entry(*adapter.CurrentIpAddress);
    record.addresses = chain(adapter.IpAddressList);
    record.gateways = chain(adapter.GatewayList);
    record.dhcp_server = entry(adapter.DhcpServer);
    record.have_wins = adapter.HaveWins != 0;
    record.primary_wins = entry(adapter.PrimaryWinsServer);
    record.secondary_wins = entry(adapter.SecondaryWinsServer);
    return record;
}

class Win32AdapterQuery final : public AdapterQuery {
public:
    // One call with the given size: the size the system would need is not asked for again.
    std::uint32_t get_adapters_info(std::vector<AdapterRecord>& records,
                                    std::uint32_t buffer_size) override {
        // Records hold pointers and 32-bit fields: the buffer is aligned for them.
        std::vector<std::uint64_t> buffer((buffer_size + sizeof(std::uint64_t) - 1) /
                                          sizeof(std::uint64_t));
        ULONG size = buffer_size;
        auto* first = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
        const DWORD result = GetAdaptersInfo(first, &size);
        if (result != ERROR_SUCCESS) return result;
        std::vector<AdapterRecord> listed;
        for (const IP_ADAPTER_INFO* adapter = first; adapter != nullptr; adapter = adapter->Next) {
            listed.push_back(record_of(*adapter));
        }
        records = std::move(listed);
        return 0;
    }

    std::u16string error_text(std::uint32_t code) override { return system_message(code); }

    std::u16string from_ansi(std::string_view bytes) override {
        if (bytes.empty()) return {};
        const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(),
                                               static_cast<int>(bytes.size()), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(length), L'\0');
        MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                            length);
        return from_wide(wide);
    }
};

}  // namespace

std::unique_ptr<AdapterQuery> make_adapter_query() { return std::make_unique<Win32AdapterQuery>(); }

}  // namespace zendra::platform
