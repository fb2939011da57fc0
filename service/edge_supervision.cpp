// Following the edge by its output lines and its end. Both handlers run on the edge
// runner's reading thread. What a line holds is found before the connection's lock is
// taken; each line and the end are then one step of the connection (below), reports
// included. The MAC write-back to "nets.ini" is left to the write-back thread, so a step
// never waits for a file.
#include "service/zensrvunit.h"

#include "common/iniUnit.h"

namespace zendra {

namespace {

constexpr char16_t acknowledgement[] = u"REGISTER_SUPER_ACK";
constexpr char16_t missing_adapter[] = u"No Windows tap device found!";
constexpr char16_t silent_supernode[] = u"Supernode not responding!";
constexpr char16_t mac_marker[] = u"[mac=";
constexpr std::size_t mac_length = 17;

constexpr char16_t connected_text[] = u"虚拟网络已经连接成功!";
constexpr char16_t missing_adapter_text[] = u"错误！找不到虚拟网卡设备。";
constexpr char16_t silent_supernode_text[] = u"服务器无响应，请稍后再尝试。";
constexpr char16_t ended_text[] = u"虚拟网络连接已经断开!";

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

std::optional<MacToWrite> Connection::take_edge_line(const EdgeLine& line) {
    std::lock_guard lock(mutex_);
    // Once the registration is acknowledged, the run's lines change nothing.
    if (unit_.connected) return {};

    if (line.acknowledged) mark_connected_locked();

    if (line.adapter_missing) {
        edge_failed_locked(missing_adapter_text);
        // Without an adapter no attempt can succeed: nothing tries again by itself.
        auto_connect_timer_.set_enabled(false);
        report_locked();
        return {};
    }
    if (line.supernode_silent) {
        edge_failed_locked(silent_supernode_text);
        report_locked();
        return {};
    }

    if (line.mac.empty()) return {};
    unit_.edge_mac = line.mac;
    if (unit_.edge_mac == unit_.stored_mac) return {};
    return MacToWrite{unit_.current_net, unit_.edge_mac};
}

void Connection::mark_connected_locked() {
    unit_.connected = true;
    unit_.status_text = connected_text;
    keeptimer_.set_enabled(true);
    // Reported while the automatic connect is still as it was.
    report_locked();
    auto_connect_timer_.set_enabled(false);
}

void Connection::edge_failed_locked(std::u16string_view text) {
    unit_.status_text = text;
    unit_.error_text = text;
    drop_registration_locked();
}

void Connection::edge_ended() {
    std::lock_guard lock(mutex_);
    unit_.status_text = ended_text;
    drop_registration_locked();
    report_locked();
}

void Tzenservice::DosCommand1Terminated() { connection.edge_ended(); }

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

}  // namespace zendra
