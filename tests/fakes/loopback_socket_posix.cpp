/*
 * Implements LoopbackSocket on POSIX descriptors: each object owns one descriptor, kept widened in
 * handle_, and each call passes it to the matching system call, ignoring the result except for
 * connect's.
 */
#include "tests/fakes/loopback_socket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zendra::testing {

namespace {

// A failed socket() or accept() returns -1, which cast to std::uintptr_t is this same value, so
// the destructor skips it.
constexpr std::uintptr_t no_socket = ~std::uintptr_t{0};

int fd(std::uintptr_t handle) { return static_cast<int>(handle); }

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

}  // namespace

LoopbackSocket::LoopbackSocket()
    : handle_(static_cast<std::uintptr_t>(socket(AF_INET, SOCK_STREAM, 0))) {}

LoopbackSocket::~LoopbackSocket() {
    if (handle_ != no_socket) close(fd(handle_));
}

LoopbackSocket::LoopbackSocket(LoopbackSocket&& other) noexcept : handle_(other.handle_) {
    other.handle_ = no_socket;
}

int LoopbackSocket::bind_any_port() {
    // Port 0 lets the system pick a free port; getsockname then reads back its choice.
    sockaddr_in address = loopback(0);
    bind(fd(handle_), reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd(handle_), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

void LoopbackSocket::listen(int backlog) { ::listen(fd(handle_), backlog); }

bool LoopbackSocket::connect(int port) {
    sockaddr_in address = loopback(port);
    return ::connect(fd(handle_), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

LoopbackSocket LoopbackSocket::accept() {
    return LoopbackSocket(static_cast<std::uintptr_t>(::accept(fd(handle_), nullptr, nullptr)));
}

void LoopbackSocket::receive_some() {
    char data[4096];
    (void)!read(fd(handle_), data, sizeof data);
}

// Reads one byte at a time so that no byte past the newline leaves the socket; end of stream or an
// error also ends the line, e.g. "8080 /tmp/x\n" gives "8080 /tmp/x".
std::string LoopbackSocket::receive_line() {
    std::string line;
    char c = 0;
    while (read(fd(handle_), &c, 1) == 1 && c != '\n') line += c;
    return line;
}

void LoopbackSocket::send(std::string_view data) {
    (void)!write(fd(handle_), data.data(), data.size());
}

}  // namespace zendra::testing
