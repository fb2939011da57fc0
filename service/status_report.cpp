// The status report: the service's one datagram to the client program.
#include "service/status_report.h"

#include "service/zensrvunit.h"

#include "service/wire.h"

namespace zendra {
namespace {

// The report must always fit one datagram (at most 65,507 bytes over IPv4, so 32,753 code
// units), whatever the state holds: a field longer than this many code units goes out cut
// to it. Six such fields and the fixed parts come to 24,590 code units at most. No real
// value comes near it: addresses, masks and the MAC are a few characters, the messages
// are the service's own, and a network name arrives in a control datagram of at most
// 8,192 bytes.
constexpr std::size_t max_report_field = 4096;

std::u16string_view field(const std::u16string& value) {
    std::u16string_view text(value);
    if (text.size() <= max_report_field) return text;
    text = text.substr(0, max_report_field);
    // Never half of a surrogate pair.
    if (text.back() >= 0xD800 && text.back() <= 0xDBFF) text.remove_suffix(1);
    return text;
}

}  // namespace

std::u16string status_report_text(const ConnectionState& state) {
    std::u16string text = u"status|";
    text += state.connected ? u"1|" : state.connecting ? u"2|" : u"0|";
    for (const std::u16string* value : {&state.virtual_ip, &state.virtual_mask, &state.edge_mac,
                                        &state.current_net, &state.status_text}) {
        text += field(*value);
        text += u'|';
    }
    text += field(state.error_text);
    return text;
}

void Tzenservice::statusTimerTimer() { connection.report(); }

}  // namespace zendra
