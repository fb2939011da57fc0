// The system's list of network adapters with their IPv4 settings, in the shape of the
// Windows adapter query (one record per adapter, its address and gateway chains, the
// fixed-size texts of single-byte characters).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zendra::platform {

// One entry of an address chain: a dotted address and its dotted mask, each at most 16
// bytes in the system's ANSI code page.
struct AdapterAddress {
    std::string address;
    std::string mask;
    bool operator==(const AdapterAddress&) const = default;
};

// One adapter as the system reports it. Texts are the bytes of the record's fixed arrays
// (name at most 260, description at most 132), in the system's ANSI code page.
struct AdapterRecord {
    std::string name;
    std::string description;
    std::int32_t hw_address_length = 0;    // as reported; at most 8 bytes are held
    std::vector<std::uint8_t> hw_address;  // the held bytes (up to 8)
    std::uint32_t index = 0;
    std::uint32_t type = 0;  // 6 Ethernet, 71 wireless, 23 PPP, 1 other
    bool dhcp_enabled = false;
    std::optional<AdapterAddress> current_address;
    std::vector<AdapterAddress> addresses;  // never empty: the first entry is part of the record
    std::vector<AdapterAddress> gateways;   // never empty, as above
    AdapterAddress dhcp_server;
    bool have_wins = false;
    AdapterAddress primary_wins;
    AdapterAddress secondary_wins;
};

inline constexpr std::uint32_t error_buffer_overflow = 111;
inline constexpr std::uint32_t error_no_data = 232;

class AdapterQuery {
public:
    virtual ~AdapterQuery() = default;

    // Fills `records` in the system's order and returns 0, or returns the system's error
    // code: 111 when the list needs more than `buffer_size` bytes, 232 when no adapter has
    // IPv4. The loopback adapter is not listed.
    virtual std::uint32_t get_adapters_info(std::vector<AdapterRecord>& records,
                                            std::uint32_t buffer_size) = 0;

    // The system's own text for an error code the query returned.
    virtual std::u16string error_text(std::uint32_t code) = 0;

    // A record's text converted from the system's ANSI code page.
    virtual std::u16string from_ansi(std::string_view bytes) = 0;
};

std::unique_ptr<AdapterQuery> make_adapter_query();

}  // namespace zendra::platform
