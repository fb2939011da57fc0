// The fake HTTP server of a Windows test under wine: a program started from wine cannot be
// handed a pipe by a Linux program, so the server comes from the factory that the test's
// runner started on the Linux side (scripts/with-http-factory.sh). The open connection to
// the factory is the server's life: closing it, or the test's end, stops the server.
#include "tests/fakes/fake_http_server.h"

#include "tests/fakes/loopback_socket.h"

#include <cstdlib>
#include <stdexcept>

namespace zendra::testing {

struct FakeHttpServer::Process {
    LoopbackSocket connection;
};

FakeHttpServer::FakeHttpServer(std::string_view replies_json, int port) {
    // "127.0.0.1:PORT": the factory listens on loopback.
    const char* factory = std::getenv("ZENDRA_FAKE_HTTP_FACTORY");
    if (factory == nullptr)
        throw std::runtime_error(
            "no fake HTTP server factory (run through scripts/with-http-factory.sh)");
    const std::string address = factory;
    const auto colon = address.rfind(':');

    process_ = std::make_unique<Process>();
    if (colon == std::string::npos ||
        !process_->connection.connect(std::atoi(address.c_str() + colon + 1)))
        throw std::runtime_error("cannot reach the fake HTTP server factory at " + address);

    process_->connection.send(std::to_string(port) + "\n");
    // "PORT FOLDER\n", the folder as a Linux path: wine shows the Linux root as drive Z:.
    const std::string line = process_->connection.receive_line();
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
