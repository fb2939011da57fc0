/*
 * Implements SlowConnectServer on raw POSIX descriptors kept in Sockets: the constructor binds a
 * listener, fills its queue with a filler and starts the answering thread; the destructor joins
 * that thread, then closes both descriptors.
 */
#include "tests/fakes/slow_connect_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zendra::testing {

struct SlowConnectServer::Sockets {
    int listener = -1;
    int filler = -1;
};

SlowConnectServer::SlowConnectServer(std::chrono::milliseconds hold, std::chrono::milliseconds answer_after)
    : sockets_(std::make_unique<Sockets>()) {
    sockets_->listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address is zeroed, so its port is 0: the system picks one, and getsockname below writes
    // it into address.
    bind(sockets_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(sockets_->listener, 0);
    socklen_t length = sizeof address;
    getsockname(sockets_->listener, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    sockets_->filler = socket(AF_INET, SOCK_STREAM, 0);
    // Reuses the address that now holds the listener's port, so the filler lands in its queue.
    connect(sockets_->filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Captures the descriptor by value rather than this.
    thread_ = std::thread([listener = sockets_->listener, hold, answer_after] {
        std::this_thread::sleep_for(hold);
        close(accept(listener, nullptr, nullptr));  // the filler
        const int client = accept(listener, nullptr, nullptr);
        std::this_thread::sleep_for(answer_after);
        char request[4096];
        (void)!read(client, request, sizeof request);
        const std::string reply = "HTTP/1.0 200 OK\r\n\r\nok";
        (void)!write(client, reply.data(), reply.size());
        close(client);
    });
}

SlowConnectServer::~SlowConnectServer() {
    // Joins first, so the descriptors stay open while the thread accepts; this waits until a
    // client has been answered.
    thread_.join();
    close(sockets_->filler);
    close(sockets_->listener);
}

int closed_port() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    // Closing releases the port, so nothing listens on it.
    close(s);
    return ntohs(address.sin_port);
}

}  // namespace zendra::testing
