// The UDP server component of the service: one IPv4 socket bound to all addresses on one
// port, a listener thread that receives datagrams and hands each to the main thread, and
// sending from that same socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zendra::platform {

// Largest datagram handed over; a larger one is dropped whole, never handled in part.
inline constexpr std::size_t udp_buffer_size = 8192;

struct UdpPeer {
    std::u16string ip;  // dotted IPv4 text, e.g. "127.0.0.1"
    std::uint16_t port = 0;
};

class UdpServer {
public:
    using ReadHandler =
        std::function<void(const std::vector<std::uint8_t>& data, const UdpPeer& peer)>;

    virtual ~UdpServer() = default;

    // Starts the listener thread. Each datagram of 1 to udp_buffer_size bytes is handed to
    // `handler` on the main thread, one at a time, in order of arrival; the listener waits
    // until the handler has returned before it receives the next one. Receive errors and
    // exceptions escaping the handler are dropped and listening goes on.
    virtual void start(ReadHandler handler) = 0;

    // Sends one datagram from the bound socket; safe from any thread. `host` is an IPv4
    // literal or a host name, resolved at every call. Empty `data` resolves the host and
    // sends nothing. Throws OSError when the host cannot be resolved or the send fails.
    virtual void send(std::u16string_view host, std::uint16_t port,
                      const std::vector<std::uint8_t>& data) = 0;
};

// Binds 0.0.0.0:port at once; throws OSError (with the system's text) when the port
// cannot be bound, for example because another program holds it. The destroyed server
// ends its listener thread and closes the socket.
std::unique_ptr<UdpServer> make_udp_server(std::uint16_t port);

}  // namespace zendra::platform
