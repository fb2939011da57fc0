// The keep-alive datagram: while the service holds a registration, the registration server
// hears the session identifier every few minutes, from the control channel's socket.
#include "service/zensrvunit.h"

#include "common/hosts.h"
#include "common/text.h"

namespace zendra {

namespace {

// One byte per character: ASCII as itself, anything else as "?". The server only ever
// hands out identifiers of letters and digits, so nothing it knows is changed.
std::vector<std::uint8_t> keepalive_payload(std::u16string_view sess_id) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(sess_id.size());
    for (char16_t c : sess_id) bytes.push_back(c < 128 ? static_cast<std::uint8_t>(c) : '?');
    return bytes;
}

}  // namespace

void Tzenservice::keeptimerTimer() {
    std::u16string sess_id;
    {
        std::lock_guard lock(unit_mutex);
        sess_id = unit.sess_id;
    }
    // Resolved at every send, so a moved server is found again; an empty identifier still
    // resolves the host and sends nothing. A failure goes to the timer's error handling.
    const ServerAddress server = keepalive_server();
    IdUDPServer1->send(utf8_to_utf16(server.host), server.port, keepalive_payload(sess_id));
}

}  // namespace zendra
