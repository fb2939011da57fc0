// The fake HTTP server of a Windows test under wine: a program started from wine cannot be
// handed a pipe by a Linux program, so the server comes from the factory that the test's
// runner started on the Linux side (scripts/with-http-factory.sh). The open connection to
// the factory is the server's life: closing it, or the test's end, stops the server.
#include "tests/fakes/fake_http_server.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <stdexcept>

namespace zendra::testing {

struct FakeHttpServer::Process {
    SOCKET connection = INVALID_SOCKET;

    ~Process() {
        if (connection != INVALID_SOCKET) closesocket(connection);
    }
};

FakeHttpServer::FakeHttpServer(std::string_view replies_json, int port) {
    static const bool winsock_started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    const char* factory = std::getenv("ZENDRA_FAKE_HTTP_FACTORY");
    if (!winsock_started || factory == nullptr)
        throw std::runtime_error("no fake HTTP server factory (run through scripts/with-http-factory.sh)");
    const std::string address = factory;
    const auto colon = address.rfind(':');

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u_short>(std::atoi(address.c_str() + colon + 1)));
    inet_pton(AF_INET, address.substr(0, colon).c_str(), &to.sin_addr);
    process_ = std::make_unique<Process>();
    process_->connection = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (process_->connection == INVALID_SOCKET ||
        connect(process_->connection, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        throw std::runtime_error("cannot reach the fake HTTP server factory at " + address);

    const std::string wanted = std::to_string(port) + "\n";
    send(process_->connection, wanted.data(), static_cast<int>(wanted.size()), 0);
    // "PORT FOLDER\n", the folder as a Linux path: wine shows the Linux root as drive Z:.
    std::string line;
    char c = 0;
    while (recv(process_->connection, &c, 1, 0) == 1 && c != '\n') line += c;
    const auto blank = line.find(' ');
    port_ = std::atoi(line.c_str());
    if (port_ <= 0 || blank == std::string::npos)
        throw std::runtime_error("the fake HTTP server did not start");
    dir_ = std::filesystem::path("Z:" + line.substr(blank + 1));
    set_replies(replies_json);
}

// The factory removes the folder once the connection is gone.
FakeHttpServer::~FakeHttpServer() = default;

}  // namespace zendra::testing
