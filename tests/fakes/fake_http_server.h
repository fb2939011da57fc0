// Starts tests/fakes/http_server.py for one test and stops it at the end: the replies are
// JSON as the script describes, the recorded requests come back as their exact bytes.
// A Linux test starts the script itself; a Windows test under wine asks the factory that
// its runner started (tests/fakes/http_server_factory.py, ZENDRA_FAKE_HTTP_FACTORY).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zendra::testing {

class FakeHttpServer {
public:
    // On `port` when it is not 0 (a test in a network namespace of its own, for a program
    // whose server address is fixed before the test starts); else on a free port.
    explicit FakeHttpServer(std::string_view replies_json, int port = 0);
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    // Takes effect from the next request.
    void set_replies(std::string_view replies_json);

    int port() const { return port_; }
    // "127.0.0.1:port", the form of the ZENDRA_*_SERVER settings.
    std::string host_port() const;
    // "http://127.0.0.1:port" followed by `target`.
    std::string url(std::string_view target) const;

    // Every request received so far, in order of arrival, byte for byte.
    std::vector<std::string> requests() const;

    // For a reply given by "body_size": how many bytes of its body the reply to request
    // `number` (from 1) handed to the connection before it ended, sent whole or cut by the
    // client; nothing until it ended.
    std::optional<long long> body_bytes_sent(int number) const;

private:
    // The running script and the means to end it, as each system has them.
    struct Process;

    // The folder of the replies file and the recorded requests.
    std::filesystem::path dir_;
    std::unique_ptr<Process> process_;
    int port_ = 0;
};

// Base64 of `bytes` (with "=" padding): the form of Basic credentials in the
// "Authorization" header of a recorded request.
std::string base64(std::string_view bytes);

}  // namespace zendra::testing
