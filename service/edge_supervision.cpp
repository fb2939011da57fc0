// Following the edge by its output lines and its end. Both handlers run on the edge
// runner's reading thread; each call holds unit_mutex for its whole step, its status
// report included.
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
    std::lock_guard lock(unit_mutex);
    // Every whole line goes to "edge.log", also once connected; a beginning is kept when
    // its whole line comes.
    if (OutputType == platform::OutputType::otEntireLine) unit.edge_log.push_back(NewLine);
    if (unit.connected) return;

    if (contains(NewLine, acknowledgement)) {
        unit.connected = true;
        unit.status_text = u"虚拟网络已经连接成功!";
        keeptimer->set_enabled(true);
        statusTimerTimer();
        auto_connect_timer->set_enabled(false);
    }

    if (contains(NewLine, missing_adapter)) {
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

    if (contains(NewLine, silent_supernode)) {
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

    std::u16string mac = mac_text(NewLine);
    if (mac.empty()) return;
    unit.edge_mac = mac;
    if (unit.edge_mac == unit.stored_mac) return;
    // A settings file that cannot be read or written must not end the supervision of
    // this edge: the failure goes to the event log and the next MAC line tries again.
    try {
        netset record;
        if (read_net(unit.current_net, record)) {
            record.mac = unit.edge_mac;
            write_net(unit.current_net, record);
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
