/*
 * Turns the running system's network interfaces into the adapter records and error codes of the
 * Windows adapter query. system_interfaces takes names and indexes from if_nameindex and sorts
 * them by index. It then adds the link type, hardware address and loopback flag from getifaddrs,
 * the IPv4 addresses from a netlink address dump matched by index, and the default gateways from
 * /proc/net/route matched by name. adapters_from_interfaces drops loopback interfaces, converts
 * the rest with record_of and checks their size against the caller's buffer. LinuxAdapterQuery
 * calls its interface function anew at each query.
 */
#include "platform/linux/adapters.h"

#include "common/text.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

namespace zendra::platform {
namespace {

// The bytes the Windows query charges for one adapter and for each extra address or gateway entry;
// adapter_list_size adds them up.
constexpr std::size_t adapter_record_size = 640;
constexpr std::size_t address_entry_size = 40;
// At most this many hardware address bytes are kept; a longer address is cut to its first 8 and
// its length reads 8.
constexpr std::size_t hw_address_size = 8;

// Interface types of the Windows query.
constexpr std::uint32_t type_other = 1;
constexpr std::uint32_t type_ethernet = 6;
constexpr std::uint32_t type_ppp = 23;
constexpr std::uint32_t type_wireless = 71;

std::string dotted(std::uint32_t value) {
    return std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 0xFF) + "." +
           std::to_string((value >> 8) & 0xFF) + "." + std::to_string(value & 0xFF);
}

// Fills an empty address or gateway chain, so every record holds at least one of each;
// adapter_list_size subtracts one per chain and relies on this.
const AdapterAddress no_address{"0.0.0.0", "0.0.0.0"};

// An Ethernet link with a wireless folder in sysfs counts as wireless; any link type besides
// Ethernet and PPP becomes "other".
std::uint32_t windows_type(const LinuxInterface& interface) {
    if (interface.arp_type == ARPHRD_ETHER)
        return interface.wireless ? type_wireless : type_ethernet;
    if (interface.arp_type == ARPHRD_PPP) return type_ppp;
    return type_other;
}

AdapterRecord record_of(const LinuxInterface& interface) {
    AdapterRecord record;
    // Linux has no separate description: the interface name serves for both texts.
    record.name = interface.name;
    record.description = interface.name;
    // held is both the stored length and the number of bytes copied, so the two always agree.
    const std::size_t held = std::min(interface.hw_address.size(), hw_address_size);
    record.hw_address_length = static_cast<std::int32_t>(held);
    record.hw_address.assign(interface.hw_address.begin(),
                             interface.hw_address.begin() + static_cast<long>(held));
    record.index = interface.index;
    record.type = windows_type(interface);
    for (const LinuxInterface::Ipv4& ip : interface.addresses) {
        record.addresses.push_back({dotted(ip.address), dotted(ip.mask)});
    }
    if (record.addresses.empty()) record.addresses.push_back(no_address);
    // Every gateway entry gets the mask 255.255.255.255.
    for (std::uint32_t gateway : interface.gateways)
        record.gateways.push_back({dotted(gateway), "255.255.255.255"});
    if (record.gateways.empty()) record.gateways.push_back(no_address);
    return record;
}

// Default routes with a gateway, per interface name, from the kernel's routing table.
std::map<std::string, std::vector<std::uint32_t>> default_gateways() {
    std::map<std::string, std::vector<std::uint32_t>> gateways;
    std::ifstream routes("/proc/net/route");
    std::string line;
    // If the file cannot be opened, both reads fail and the map stays empty.
    std::getline(routes, line);  // the column titles
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string name;
        std::string destination;
        std::string gateway;
        std::string flags;
        std::string skip;
        std::string mask;
        // The columns read are the interface, destination, gateway, flags, three skipped, and the
        // mask; a line too short to fill them all is skipped below.
        fields >> name >> destination >> gateway >> flags >> skip >> skip >> skip >> mask;
        if (!fields) continue;
        // The table holds addresses as hexadecimal numbers in network byte order.
        const auto value = [](const std::string& hex) {
            // On a little-endian machine "0100A8C0" reads as 0x0100A8C0, and ntohl turns it into
            // 0xC0A80001, which is 192.168.0.1.
            return ntohl(static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16)));
        };
        const bool via_gateway = (std::stoul(flags, nullptr, 16) & RTF_GATEWAY) != 0;
        // Only a default route (destination and mask both zero) that goes through a gateway
        // counts; a directly connected route lacks RTF_GATEWAY.
        if (via_gateway && value(destination) == 0 && value(mask) == 0)
            gateways[name].push_back(value(gateway));
    }
    return gateways;
}

struct IndexedIpv4 {
    std::uint32_t interface_index;
    LinuxInterface::Ipv4 ipv4;
};

// The 32-bit address an address attribute holds, in host order.
std::optional<std::uint32_t> attribute_address(const rtattr* attribute) {
    // An attribute too short for an IPv4 address yields nothing rather than a partial read.
    if (RTA_PAYLOAD(attribute) < sizeof(std::uint32_t)) return std::nullopt;
    std::uint32_t value = 0;
    std::memcpy(&value, RTA_DATA(attribute), sizeof value);
    return ntohl(value);
}

// One address message of the kernel's dump: the local address (the peer's address stands
// in the other attribute on a point-to-point link), as the C library's list gives it.
std::optional<IndexedIpv4> address_of(const nlmsghdr* header) {
    const auto* message = static_cast<const ifaddrmsg*>(NLMSG_DATA(header));
    // Other families, and prefix lengths that no IPv4 mask can hold, are skipped.
    if (message->ifa_family != AF_INET || message->ifa_prefixlen > 32) return std::nullopt;
    std::optional<std::uint32_t> local;
    std::optional<std::uint32_t> address;
    int length = static_cast<int>(IFA_PAYLOAD(header));
    for (const rtattr* attribute = IFA_RTA(message); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == IFA_LOCAL) local = attribute_address(attribute);
        if (attribute->rta_type == IFA_ADDRESS) address = attribute_address(attribute);
    }
    // Without IFA_LOCAL, the IFA_ADDRESS value is used; a message with neither is dropped.
    if (!local) local = address;
    if (!local) return std::nullopt;
    const std::uint32_t mask =
        message->ifa_prefixlen == 0 ? 0 : ~std::uint32_t{0} << (32 - message->ifa_prefixlen);
    return IndexedIpv4{message->ifa_index, {*local, mask}};
}

// Every IPv4 address with the index of its interface, in the kernel's order. Asked of the
// routing socket because getifaddrs names an address by its label, which for an alias
// ("eth0:1", or any label the administrator chose) is not the name of its interface.
std::vector<IndexedIpv4> ipv4_addresses() {
    std::vector<IndexedIpv4> addresses;
    const int socket_fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    // Without the socket, no interface gets an address, and each record then shows 0.0.0.0.
    if (socket_fd < 0) return addresses;
    struct {
        nlmsghdr header;
        ifaddrmsg message;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETADDR;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.message.ifa_family = AF_INET;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(socket_fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel),
               sizeof kernel) < 0) {
        close(socket_fd);
        return addresses;
    }
    // The buffer is aligned so that message headers can be read in place.
    alignas(nlmsghdr) std::array<char, 32768> buffer{};
    // A dump may span several reads; reading stops at NLMSG_DONE, at an error message, or when
    // recv returns nothing or fails, keeping what was gathered so far.
    for (bool done = false; !done;) {
        long received = recv(socket_fd, buffer.data(), buffer.size(), 0);
        if (received <= 0) break;
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, received);
             header = NLMSG_NEXT(header, received)) {
            if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            // Message types other than address messages are skipped.
            if (header->nlmsg_type != RTM_NEWADDR) continue;
            if (const auto address = address_of(header)) addresses.push_back(*address);
        }
    }
    close(socket_fd);
    return addresses;
}

bool has_wireless_folder(const std::string& name) {
    struct stat info {};
    return stat(("/sys/class/net/" + name + "/wireless").c_str(), &info) == 0;
}

class LinuxAdapterQuery final : public AdapterQuery {
public:
    explicit LinuxAdapterQuery(std::function<std::vector<LinuxInterface>()> interfaces)
        : interfaces_(std::move(interfaces)) {}

    // records is changed only when the query succeeds.
    std::uint32_t get_adapters_info(std::vector<AdapterRecord>& records,
                                    std::uint32_t buffer_size) override {
        return adapters_from_interfaces(interfaces_(), buffer_size, records);
    }

    // This system's own texts for the two codes this query gives, those of the errno values
    // that mean the same: "No data available" (no adapter besides loopback) and "No buffer
    // space available" (more adapters than the buffer holds). Windows's own texts for these
    // codes name a closing pipe and a long file name, which would mislead a Linux user.
    std::u16string error_text(std::uint32_t code) override {
        if (code == error_buffer_overflow) return utf8_to_utf16(std::strerror(ENOBUFS));
        if (code == error_no_data) return utf8_to_utf16(std::strerror(ENODATA));
        return {};
    }

    // The ANSI code page of Linux is UTF-8.
    std::u16string from_ansi(std::string_view bytes) override { return utf8_to_utf16(bytes); }

private:
    std::function<std::vector<LinuxInterface>()> interfaces_;
};

}  // namespace

std::vector<LinuxInterface> system_interfaces() {
    std::vector<LinuxInterface> interfaces;
    // If if_nameindex fails, the list stays empty and the query then reports no data.
    if (struct if_nameindex* names = if_nameindex()) {
        for (const struct if_nameindex* n = names; n->if_index != 0; ++n) {
            LinuxInterface interface;
            interface.name = n->if_name;
            interface.index = n->if_index;
            interface.wireless = has_wireless_folder(interface.name);
            interfaces.push_back(std::move(interface));
        }
        if_freenameindex(names);
    }
    // The records follow this index order, and nothing later reorders them.
    std::sort(interfaces.begin(), interfaces.end(),
              [](const LinuxInterface& a, const LinuxInterface& b) { return a.index < b.index; });

    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
            // Entries are matched by name, so an entry whose label names no interface in the list,
            // such as an alias, adds nothing.
            auto it =
                std::find_if(interfaces.begin(), interfaces.end(),
                             [&](const LinuxInterface& i) { return i.name == entry->ifa_name; });
            if (it == interfaces.end() || entry->ifa_addr == nullptr) continue;
            // One loopback-flagged entry marks the interface as loopback.
            if ((entry->ifa_flags & IFF_LOOPBACK) != 0) it->loopback = true;
            // The AF_PACKET entry carries the link type and hardware address.
            if (entry->ifa_addr->sa_family == AF_PACKET) {
                const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
                it->arp_type = link->sll_hatype;
                it->hw_address.assign(link->sll_addr,
                                      link->sll_addr + std::min<std::size_t>(link->sll_halen, 8));
            }
        }
        freeifaddrs(list);
    }
    // Addresses join their interface by index; an address whose index is not in the list is
    // dropped.
    for (const IndexedIpv4& address : ipv4_addresses()) {
        auto it = std::find_if(interfaces.begin(), interfaces.end(), [&](const LinuxInterface& i) {
            return i.index == address.interface_index;
        });
        if (it != interfaces.end()) it->addresses.push_back(address.ipv4);
    }

    auto gateways = default_gateways();
    // operator[] yields an empty list for interfaces without a default route. Moving empties the
    // map entries, which are not used again.
    for (LinuxInterface& interface : interfaces)
        interface.gateways = std::move(gateways[interface.name]);
    return interfaces;
}

// An adapter with two addresses and one gateway costs 640 + 40 × (1 + 0) = 680 bytes.
std::size_t adapter_list_size(const std::vector<AdapterRecord>& records) {
    std::size_t size = 0;
    for (const AdapterRecord& record : records) {
        size += adapter_record_size;
        size += address_entry_size * (record.addresses.size() - 1 + record.gateways.size() - 1);
    }
    return size;
}

std::uint32_t adapters_from_interfaces(const std::vector<LinuxInterface>& interfaces,
                                       std::uint32_t buffer_size,
                                       std::vector<AdapterRecord>& records) {
    std::vector<AdapterRecord> listed;
    for (const LinuxInterface& interface : interfaces) {
        if (!interface.loopback) listed.push_back(record_of(interface));
    }
    // "No data" is checked before the size check, and neither failure touches records.
    if (listed.empty()) return error_no_data;
    if (adapter_list_size(listed) > buffer_size) return error_buffer_overflow;
    records = std::move(listed);
    return 0;
}

std::unique_ptr<AdapterQuery> make_adapter_query(
    std::function<std::vector<LinuxInterface>()> interfaces) {
    return std::make_unique<LinuxAdapterQuery>(std::move(interfaces));
}

// The query built here reads the live system on every call.
std::unique_ptr<AdapterQuery> make_adapter_query() { return make_adapter_query(system_interfaces); }

}  // namespace zendra::platform
