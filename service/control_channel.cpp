// The control channel: commands from the client program and "query alive" from anyone.
#include "service/zensrvunit.h"

#include "common/ipmask.h"
#include "service/registration.h"
#include "service/wire.h"

namespace zendra {

namespace {

constexpr char16_t loopback[] = u"127.0.0.1";

}  // namespace

void Tzenservice::connect_command() {
    connection.stop_automatic_connect();
    try {
        connect_to(u"");
    } catch (const std::exception& e) {
        // The listener drops what escapes this handler, and the client program shows
        // nothing either: without this entry an administrator could never learn why
        // "connect" does nothing (a settings folder that is read-only, full, or holds a
        // planted link). The client sends "connect" again and again, so each distinct
        // failure is logged once.
        std::u16string message = error_message(e);
        if (message != logged_connect_failure) {
            system.log_error(message);
            logged_connect_failure = std::move(message);
        }
        throw;
    }
    logged_connect_failure.clear();
}

void Tzenservice::IdUDPServer1UDPRead(const std::vector<std::uint8_t>& AData,
                                      const platform::UdpPeer& peer) {
    const std::u16string text = utf16le_text(AData);
    const std::vector<std::u16string> fields = split_fields(text);
    if (fields.empty()) return;

    if (fields.size() == 2 && fields[0] == u"command" && peer.ip == loopback) {
        const std::u16string& command = fields[1];
        if (command == u"getstatus") {
            statusTimerTimer();
        } else if (command == u"connect") {
            connect_command();
        } else if (command == u"disconnect") {
            connection.stop_keepalive_and_automatic_connect();
            // The edge's end handler takes the connection's lock while we wait here.
            DosCommand1->stop();
        }
    }

    if (text == u"query alive") {
        const ConnectionState now = connection.snapshot();
        const bool reply =
            now.virtual_ip != u"0.0.0.0" &&
            (peer.ip == loopback || network_address(peer.ip, now.virtual_mask) ==
                                        network_address(now.virtual_ip, now.virtual_mask));
        if (reply) {
            IdUDPServer1->send(peer.ip, peer.port, utf16le_bytes(u"alive!" + computer_name()));
        }
    }
}

}  // namespace zendra
