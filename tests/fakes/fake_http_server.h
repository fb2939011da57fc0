// Starts tests/fakes/http_server.py for one test and stops it at the end: the replies are
// JSON as the script describes, the recorded requests come back as their exact bytes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace zendra::testing {

class FakeHttpServer {
public:
    explicit FakeHttpServer(std::string_view replies_json);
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
    void stop();

    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int port_ = 0;
};

// Base64 of `bytes` (with "=" padding): the form of Basic credentials in the
// "Authorization" header of a recorded request.
std::string base64(std::string_view bytes);

}  // namespace zendra::testing
