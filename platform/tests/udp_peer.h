// The other end of the UDP server under test: a UDP socket on 127.0.0.1 with a port of its
// own, on each system's sockets (platform/<system>/tests/udp_peer.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zendra::platform::test {

class Peer {
public:
    Peer();
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    void send(std::uint16_t port, std::size_t size, char fill = 'x') const;
    std::uint16_t port() const;
    // The next datagram and its source port; empty on time-out.
    std::vector<std::uint8_t> receive(std::uint16_t* from_port = nullptr) const;

private:
    std::intptr_t socket_;  // a descriptor on Linux, a SOCKET on Windows
};

// The port the UDP server under test binds.
std::uint16_t udp_server_port();

// A UDP port that no socket holds right now: a peer's, after it has gone.
inline std::uint16_t closed_port() {
    const Peer gone;
    return gone.port();
}

}  // namespace zendra::platform::test
