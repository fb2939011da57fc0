// Following the edge by its output lines and its end. Both handlers run on the edge
// runner's reading thread; each call holds unit_mutex for its whole step, its status
// report included. What a line holds is found before the lock is taken, and the MAC
// write-back to "nets.ini" is left to the write-back thread, so a step never waits for a
// file.
#include "service/zensrvunit.h"

#include "common/iniUnit.h"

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

void Tzenservice::DosCommand1NewLine(const std::u16string& NewLine, platform::OutputType OutputType) {
    const bool whole = OutputType == platform::OutputType::otEntireLine;
    const bool acknowledged = contains(NewLine, acknowledgement);
    const bool adapter_missing = contains(NewLine, missing_adapter);
    const bool supernode_silent = contains(NewLine, silent_supernode);
    std::u16string mac = mac_text(NewLine);
    // Every whole line goes to "edge.log", also once connected; a beginning is kept when
    // its whole line comes.
    std::u16string kept = whole ? NewLine : std::u16string();

    std::lock_guard lock(unit_mutex);
    if (whole) unit.edge_log.add(std::move(kept));
    if (unit.connected) return;

    if (acknowledged) {
        unit.connected = true;
        unit.status_text = u"虚拟网络已经连接成功!";
        keeptimer->set_enabled(true);
        statusTimerTimer();
        auto_connect_timer->set_enabled(false);
    }

    if (adapter_missing) {
        unit.status_text = u"错误！找不到虚拟网卡设备。";
        unit.error_text = unit.status_text;
        unit.connected = false;
        unit.sess_id.clear();
        keeptimer->set_enabled(false);
        auto_connect_timer->set_enabled(false);
        unit.virtual_ip = u"0.0.0.0";
        unit.virtual_mask = u"0.0.0.0";
        statusTimerTimer();
        return;
    }

    if (supernode_silent) {
        unit.status_text = u"服务器无响应，请稍后再尝试。";
        unit.error_text = unit.status_text;
        unit.connected = false;
        unit.sess_id.clear();
        keeptimer->set_enabled(false);
        unit.virtual_ip = u"0.0.0.0";
        unit.virtual_mask = u"0.0.0.0";
        statusTimerTimer();
        return;
    }

    if (mac.empty()) return;
    unit.edge_mac = std::move(mac);
    if (unit.edge_mac == unit.stored_mac) return;
    mac_write_back.queue(unit.current_net, unit.edge_mac);
}

void Tzenservice::write_back_mac(const std::u16string& net, const std::u16string& mac) {
    // A settings file that cannot be read or written must not end the supervision of
    // this edge: the failure goes to the event log and the next MAC line tries again.
    try {
        netset record;
        if (read_net(net, record)) {
            record.mac = mac;
            write_net(net, record);
        }
    } catch (const std::exception& e) {
        system.log_error(error_message(e));
    }
}

void Tzenservice::DosCommand1Terminated() {
    std::lock_guard lock(unit_mutex);
    unit.connected = false;
    unit.sess_id.clear();
    unit.status_text = u"虚拟网络连接已经断开!";
    keeptimer->set_enabled(false);
    unit.virtual_ip = u"0.0.0.0";
    unit.virtual_mask = u"0.0.0.0";
    statusTimerTimer();
}

}  // namespace zendra
