// Following the edge by its output lines and its end. Both handlers run on the edge
// runner's reading thread. What a line holds is found before the connection's lock is
// taken; each line and the end are then one step of the connection (connection.cpp),
// reports included. The MAC write-back to "nets.ini" is left to the write-back thread, so a step
// never waits for a file.
#include "service/zensrvunit.h"

#include "common/iniUnit.h"
#include "platform/profile.h"

namespace zendra {

namespace {

constexpr char16_t acknowledgement[] = u"REGISTER_SUPER_ACK";
constexpr char16_t missing_adapter[] = u"No Windows tap device found!";
constexpr char16_t silent_supernode[] = u"Supernode not responding!";
constexpr char16_t mac_marker[] = u"[mac=";
constexpr std::size_t mac_length = 17;

bool contains(const std::u16string& line, std::u16string_view text) {
    return line.find(text) != std::u16string::npos;
}

// The 17 characters after the first "[mac=", when the first "]" from the 16th character
// after it onwards is the 18th; empty for a line of another shape.
std::u16string mac_text(const std::u16string& line) {
    std::size_t marker = line.find(mac_marker);
    if (marker == std::u16string::npos) return {};
    std::size_t first = marker + std::char_traits<char16_t>::length(mac_marker);
    std::size_t close = line.find(u']', first + mac_length - 2);
    if (close != first + mac_length) return {};
    return line.substr(first, mac_length);
}

}  // namespace

void Tzenservice::DosCommand1NewLine(const std::u16string& NewLine,
                                     platform::OutputType OutputType) {
    EdgeLine line;
    line.acknowledged = contains(NewLine, acknowledgement);
    line.adapter_missing = contains(NewLine, missing_adapter);
    line.supernode_silent = contains(NewLine, silent_supernode);
    line.mac = mac_text(NewLine);
    // Every whole line goes to "edge.log", also once connected; a beginning is kept when
    // its whole line comes.
    if (OutputType == platform::OutputType::otEntireLine) {
        std::lock_guard lock(edge_log_mutex);
        edge_log.add(NewLine);
    }
    if (auto write = connection.take_edge_line(line)) mac_write_back.queue(write->net, write->mac);
}

void Tzenservice::DosCommand1Terminated() { connection.edge_ended(); }

void Tzenservice::write_back_mac(const std::u16string& net, const std::u16string& mac) {
    // A settings file that cannot be read or written must not end the supervision of
    // this edge: the failure goes to the event log and the next MAC line tries again.
    try {
        // The whole record goes back: nobody may change it between the read and the write.
        const platform::ProfileLock settings_lock(nets_ini_path());
        netset record;
        if (read_net(net, record)) {
            record.mac = mac;
            write_net(net, record);
        }
    } catch (const std::exception& e) {
        system.log_error(error_message(e));
    }
}

}  // namespace zendra
