/*
 * Fills the listener's queue in the constructor; a thread later drains it and answers one client.
 */
#include "tests/fakes/slow_connect_server.h"

namespace zendra::testing {

SlowConnectServer::SlowConnectServer(std::chrono::milliseconds hold,
                                     std::chrono::milliseconds answer_after) {
    port_ = listener_.bind_any_port();
    listener_.listen(0);
    filler_.connect(port_);
    thread_ = std::thread([this, hold, answer_after] {
        std::this_thread::sleep_for(hold);
        // The returned temporary dies at the end of the statement, closing the accepted end of the
        // filler.
        listener_.accept();  // the filler, closed at once
        LoopbackSocket client = listener_.accept();
        std::this_thread::sleep_for(answer_after);
        client.receive_some();
        client.send("HTTP/1.0 200 OK\r\n\r\nok");
    });
}

// The join must come before the members go: the thread uses listener_ through this, and it ends
// only after answering a client.
SlowConnectServer::~SlowConnectServer() { thread_.join(); }

int closed_port() { return LoopbackSocket().bind_any_port(); }

}  // namespace zendra::testing
