// The UDP server's peer on POSIX sockets.
#include "platform/tests/udp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zendra::platform::test {

// Binds to loopback with the port left at zero, so the system picks a free one that port() reads
// back. Receives give up after 10 seconds.
Peer::Peer() : socket_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    const int fd = static_cast<int>(socket_);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    timeval t{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
}

Peer::~Peer() { ::close(static_cast<int>(socket_)); }

// Sends one datagram of `size` copies of `fill` to `port` on loopback.
void Peer::send(std::uint16_t port, std::size_t size, char fill) const {
    std::vector<char> data(size, fill);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(static_cast<int>(socket_), data.data(), data.size(), 0,
             reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// Returns the port chosen at bind, converted to host byte order.
std::uint16_t Peer::port() const {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    ::getsockname(static_cast<int>(socket_), reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

// Waits up to the receive timeout for one datagram, with 65536 bytes covering any UDP payload. On
// timeout or error it returns empty and leaves from_port unchanged; otherwise it trims the buffer
// to the bytes received.
std::vector<std::uint8_t> Peer::receive(std::uint16_t* from_port) const {
    std::vector<std::uint8_t> data(65536);
    sockaddr_in from{};
    socklen_t n = sizeof from;
    ssize_t got = ::recvfrom(static_cast<int>(socket_), data.data(), data.size(), 0,
                             reinterpret_cast<sockaddr*>(&from), &n);
    if (got < 0) return {};
    if (from_port) *from_port = ntohs(from.sin_port);
    data.resize(static_cast<std::size_t>(got));
    return data;
}

// The service's own port: the tests run in a network namespace of their own.
std::uint16_t udp_server_port() { return 1301; }

}  // namespace zendra::platform::test
