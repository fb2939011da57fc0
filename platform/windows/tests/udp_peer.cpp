// The UDP server's peer on Winsock.
#include "platform/tests/udp_peer.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/windows/winsock.h"

namespace zendra::platform::test {
namespace {

SOCKET to_socket(std::intptr_t socket) { return static_cast<SOCKET>(socket); }

}  // namespace

Peer::Peer() {
    windows::start_winsock();
    socket_ = static_cast<std::intptr_t>(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    // Value-initialised, so sin_port stays 0 and bind lets the system choose a free loopback port.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(to_socket(socket_), reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Winsock takes the receive timeout as a DWORD in milliseconds, so receive gives up after ten
    // seconds instead of blocking a test.
    DWORD ten_seconds = 10000;
    ::setsockopt(to_socket(socket_), SOL_SOCKET, SO_RCVTIMEO,
                 reinterpret_cast<const char*>(&ten_seconds), sizeof ten_seconds);
}

Peer::~Peer() { ::closesocket(to_socket(socket_)); }

void Peer::send(std::uint16_t port, std::size_t size, char fill) const {
    // The payload is size copies of fill, e.g. size 3 and 'x' give "xxx".
    std::vector<char> data(size, fill);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(to_socket(socket_), data.data(), static_cast<int>(data.size()), 0,
             reinterpret_cast<sockaddr*>(&to), sizeof to);
}

std::uint16_t Peer::port() const {
    sockaddr_in a{};
    int n = sizeof a;
    ::getsockname(to_socket(socket_), reinterpret_cast<sockaddr*>(&a), &n);
    // Read back from the socket, since bind picked the port.
    return ntohs(a.sin_port);
}

std::vector<std::uint8_t> Peer::receive(std::uint16_t* from_port) const {
    // 65536 bytes is enough for any UDP datagram; the buffer is cut to the received length below.
    std::vector<std::uint8_t> data(65536);
    sockaddr_in from{};
    int n = sizeof from;
    const int got =
        ::recvfrom(to_socket(socket_), reinterpret_cast<char*>(data.data()),
                   static_cast<int>(data.size()), 0, reinterpret_cast<sockaddr*>(&from), &n);
    // A timeout or error yields an empty vector and leaves *from_port untouched.
    if (got < 0) return {};
    if (from_port) *from_port = ntohs(from.sin_port);
    data.resize(static_cast<std::size_t>(got));
    return data;
}

// A port the system has just given out and no socket holds now, so the tests share no
// fixed port.
std::uint16_t udp_server_port() {
    // The probe's socket closes when it returns, freeing the port.
    Peer probe;
    return probe.port();
}

}  // namespace zendra::platform::test
