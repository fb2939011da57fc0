// What the fake HTTP server cannot stage, on each system's own sockets: a connection that
// the system completes only late, and a loopback port nobody listens on.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "tests/fakes/loopback_socket.h"

namespace zendra::testing {

// A listener on loopback whose accept queue has room for one connection, which a filler
// connection takes: the system completes the client's connection only once the filler has
// been accepted, after `hold`. The reply ("ok") comes `answer_after` behind that connection.
class SlowConnectServer {
public:
    SlowConnectServer(std::chrono::milliseconds hold, std::chrono::milliseconds answer_after);
    ~SlowConnectServer();
    SlowConnectServer(const SlowConnectServer&) = delete;
    SlowConnectServer& operator=(const SlowConnectServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    LoopbackSocket listener_;
    LoopbackSocket filler_;
    int port_ = 0;
    std::thread thread_;
};

// A loopback port that was free a moment ago: connecting to it is refused.
int closed_port();

}  // namespace zendra::testing
