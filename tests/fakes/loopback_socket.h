// The few calls on the system's own TCP sockets that the slow-connect server and the Windows
// fake HTTP server's talk with its factory make, one implementation per system
// (loopback_socket_posix.cpp, loopback_socket_windows.cpp). Errors are not reported, except
// a refused connect: a call that fails shows up as the test's own failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zendra::testing {

// A TCP socket on loopback, closed when the object goes.
class LoopbackSocket {
public:
    LoopbackSocket();  // a new socket, bound to nothing yet
    ~LoopbackSocket();
    LoopbackSocket(LoopbackSocket&& other) noexcept;
    LoopbackSocket& operator=(LoopbackSocket&&) = delete;
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    // Binds to 127.0.0.1 on a port the system picks; returns that port.
    int bind_any_port();
    void listen(int backlog);
    bool connect(int port);  // to 127.0.0.1:port; false when that fails
    LoopbackSocket accept();
    void receive_some();  // up to 4096 bytes, thrown away
    // The bytes up to the next "\n" (left out) or the end of the stream.
    std::string receive_line();
    void send(std::string_view data);

private:
    explicit LoopbackSocket(std::uintptr_t handle) : handle_(handle) {}

    // The system's socket (a descriptor or a SOCKET); all bits set when there is none,
    // which is what both systems' "invalid socket" turns into.
    std::uintptr_t handle_;
};

}  // namespace zendra::testing
