/*
 * Implements LoopbackSocket on Winsock: each object owns one SOCKET in handle_, and each call
 * passes it to the matching Winsock call, ignoring the result except for connect's.
 */
#include "tests/fakes/loopback_socket.h"

#include <winsock2.h>

namespace zendra::testing {

namespace {

// INVALID_SOCKET also has all bits set, so the destructor skips a failed socket() or accept().
constexpr std::uintptr_t no_socket = ~std::uintptr_t{0};

SOCKET new_socket() {
    // Winsock needs WSAStartup before socket(); the function-local static runs it once per
    // process, on the first call, and its result goes unchecked.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
    return socket(AF_INET, SOCK_STREAM, 0);
}

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    return address;
}

}  // namespace

LoopbackSocket::LoopbackSocket() : handle_(new_socket()) {}

LoopbackSocket::~LoopbackSocket() {
    if (handle_ != no_socket) closesocket(handle_);
}

LoopbackSocket::LoopbackSocket(LoopbackSocket&& other) noexcept : handle_(other.handle_) {
    other.handle_ = no_socket;
}

int LoopbackSocket::bind_any_port() {
    sockaddr_in address = loopback(0);
    bind(handle_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    getsockname(handle_, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

void LoopbackSocket::listen(int backlog) { ::listen(handle_, backlog); }

bool LoopbackSocket::connect(int port) {
    sockaddr_in address = loopback(port);
    return ::connect(handle_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// SOCKET is an unsigned pointer-sized integer, so it goes straight into handle_.
LoopbackSocket LoopbackSocket::accept() {
    return LoopbackSocket(::accept(handle_, nullptr, nullptr));
}

void LoopbackSocket::receive_some() {
    char data[4096];
    recv(handle_, data, sizeof data, 0);
}

// One byte per recv, so bytes after the newline stay queued for the next call.
std::string LoopbackSocket::receive_line() {
    std::string line;
    char c = 0;
    while (recv(handle_, &c, 1, 0) == 1 && c != '\n') line += c;
    return line;
}

void LoopbackSocket::send(std::string_view data) {
    ::send(handle_, data.data(), static_cast<int>(data.size()), 0);
}

}  // namespace zendra::testing
