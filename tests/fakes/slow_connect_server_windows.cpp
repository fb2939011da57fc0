/*
 * Implements SlowConnectServer on Winsock SOCKETs kept in Sockets: the constructor binds a
 * listener, fills its queue with a filler and starts the answering thread; the destructor joins
 * that thread, then closes both sockets.
 */
#include "tests/fakes/slow_connect_server.h"

#include <winsock2.h>

namespace zendra::testing {

namespace {

// Both the constructor and closed_port call this, as Winsock needs WSAStartup before socket(); the
// static makes it run once per process.
void start_winsock() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

}  // namespace

struct SlowConnectServer::Sockets {
    SOCKET listener = INVALID_SOCKET;
    SOCKET filler = INVALID_SOCKET;
};

SlowConnectServer::SlowConnectServer(std::chrono::milliseconds hold, std::chrono::milliseconds answer_after)
    : sockets_(std::make_unique<Sockets>()) {
    start_winsock();
    sockets_->listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed address means port 0, so the system picks one; getsockname stores it back into
    // address.
    bind(sockets_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(sockets_->listener, 0);
    int length = sizeof address;
    getsockname(sockets_->listener, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    sockets_->filler = socket(AF_INET, SOCK_STREAM, 0);
    // Connects to that stored port, so the filler occupies the one queue slot.
    connect(sockets_->filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    thread_ = std::thread([listener = sockets_->listener, hold, answer_after] {
        std::this_thread::sleep_for(hold);
        // Accepting the filler frees the queue, letting the system complete the client's
        // connection.
        closesocket(accept(listener, nullptr, nullptr));  // the filler
        const SOCKET client = accept(listener, nullptr, nullptr);
        std::this_thread::sleep_for(answer_after);
        char request[4096];
        recv(client, request, sizeof request, 0);
        const std::string reply = "HTTP/1.0 200 OK\r\n\r\nok";
        send(client, reply.data(), static_cast<int>(reply.size()), 0);
        closesocket(client);
    });
}

SlowConnectServer::~SlowConnectServer() {
    // Joins before closing, so the thread never accepts on a closed socket; this waits until a
    // client has been answered.
    thread_.join();
    closesocket(sockets_->filler);
    closesocket(sockets_->listener);
}

int closed_port() {
    start_winsock();
    const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    closesocket(s);
    return ntohs(address.sin_port);
}

}  // namespace zendra::testing
