// The keep-alive datagram: while the service holds a registration, the registration server
// hears the session identifier every few minutes, from the control channel's socket.
#include "service/zensrvunit.h"

#include "common/hosts.h"
#include "common/text.h"
#include "service/wire.h"

namespace zendra {

void Tzenservice::keeptimerTimer() {
    const std::u16string sess_id = connection.snapshot().sess_id;
    // Resolved at every send, so a moved server is found again; an empty identifier still
    // resolves the host and sends nothing. A failure goes to the timer's error handling.
    const ServerAddress server = keepalive_server();
    IdUDPServer1->send(utf8_to_utf16(server.host), server.port, keepalive_payload(sess_id));
}

}  // namespace zendra
