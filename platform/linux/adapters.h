// The adapter query on Linux: the system's network interfaces turned into the records of
// the Windows adapter query, with that query's limits and failures, so that the tool
// behaves alike on both systems.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/adapters.h"

namespace zendra::platform {

// One network interface as Linux reports it.
struct LinuxInterface {
    struct Ipv4 {
        std::uint32_t address = 0;  // first part in the most significant byte
        std::uint32_t mask = 0;
    };

    std::string name;
    std::uint32_t index = 0;
    std::uint32_t arp_type = 0;  // ARPHRD_* of the link
    bool loopback = false;
    bool wireless = false;
    std::vector<std::uint8_t> hw_address;
    std::vector<Ipv4> addresses;          // in the system's order
    std::vector<std::uint32_t> gateways;  // default-route gateways through this interface
};

// The interfaces of the running system, in the order of their indexes.
std::vector<LinuxInterface> system_interfaces();

// What the Windows query needs for these records: 640 bytes per adapter and 40 per
// address or gateway entry beyond the first of each chain.
std::size_t adapter_list_size(const std::vector<AdapterRecord>& records);

// The records of the non-loopback interfaces, or the Windows query's error code: 232
// when there is none, 111 when they need more than `buffer_size` bytes (`records` is then
// left empty). An interface without IPv4 has the one entry "0.0.0.0" / "0.0.0.0", one
// without a default gateway the gateway entry "0.0.0.0" / "0.0.0.0".
std::uint32_t adapters_from_interfaces(const std::vector<LinuxInterface>& interfaces,
                                       std::uint32_t buffer_size,
                                       std::vector<AdapterRecord>& records);

// An adapter query over the interfaces `interfaces` lists at each call.
std::unique_ptr<AdapterQuery> make_adapter_query(
    std::function<std::vector<LinuxInterface>()> interfaces);

}  // namespace zendra::platform
