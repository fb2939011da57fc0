// The status report: the service's one datagram to the client program.
#include "service/zensrvunit.h"

#include <exception>

#include "service/wire.h"

namespace zendra {

void Tzenservice::statusTimerTimer() {
    // Held while sending, so that reports leave in the order of the state changes that
    // caused them, and a report never mixes two moments.
    std::lock_guard lock(unit_mutex);
    std::u16string text = u"status|";
    text += unit.connected ? u"1|" : unit.connecting ? u"2|" : u"0|";
    text += unit.virtual_ip + u'|' + unit.virtual_mask + u'|' + unit.edge_mac + u'|' +
            unit.current_net + u'|' + unit.status_text + u'|' + unit.error_text;
    try {
        IdUDPServer1->send(u"127.0.0.1", status_port, utf16le_bytes(text));
    } catch (const std::exception&) {
        // Nobody listening, or no route: the next report follows at the next tick or
        // state change.
    }
}

}  // namespace zendra
