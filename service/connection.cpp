// The connection's state, its timers and its report: the operations of the service's start
// and commands, of the connect attempt (connect.cpp calls them) and of the edge supervision
// (edge_supervision.cpp calls them).
#include "service/connection.h"

#include <exception>

#include "service/status_report.h"
#include "service/wire.h"

namespace zendra {

namespace {

constexpr char16_t no_address[] = u"0.0.0.0";

constexpr char16_t connected_text[] = u"虚拟网络已经连接成功!";
constexpr char16_t missing_adapter_text[] = u"错误！找不到虚拟网卡设备。";
constexpr char16_t silent_supernode_text[] = u"服务器无响应，请稍后再尝试。";
constexpr char16_t ended_text[] = u"虚拟网络连接已经断开!";

}  // namespace

Connection::Connection(platform::Timer& keeptimer, platform::Timer& auto_connect_timer,
                       platform::UdpServer& socket)
    : keeptimer_(keeptimer), auto_connect_timer_(auto_connect_timer), socket_(socket) {}

ConnectionState Connection::snapshot() const {
    std::lock_guard lock(mutex_);
    return unit_;
}

void Connection::report() {
    std::lock_guard lock(mutex_);
    report_locked();
}

void Connection::report_locked() {
    const std::u16string text = status_report_text(unit_);
    try {
        socket_.send(u"127.0.0.1", status_port, utf16le_bytes(text));
    } catch (const std::exception&) {
        // Nobody listening, or no route: the next report follows at the next tick or
        // state change.
    }
}

void Connection::reset() {
    std::lock_guard lock(mutex_);
    unit_.connected = false;
    unit_.virtual_ip = no_address;
    unit_.virtual_mask = no_address;
    unit_.stored_mac.clear();
}

void Connection::arm_automatic_connect() {
    std::lock_guard lock(mutex_);
    auto_connect_timer_.set_enabled(true);
}

void Connection::stop_automatic_connect() {
    std::lock_guard lock(mutex_);
    auto_connect_timer_.set_enabled(false);
}

void Connection::repeat_automatic_connect(std::chrono::milliseconds interval) {
    std::lock_guard lock(mutex_);
    auto_connect_timer_.set_interval(interval);
}

void Connection::stop_keepalive_and_automatic_connect() {
    std::lock_guard lock(mutex_);
    keeptimer_.set_enabled(false);
    auto_connect_timer_.set_enabled(false);
}

bool Connection::attempt_running() const {
    std::lock_guard lock(mutex_);
    return unit_.connecting;
}

void Connection::begin_attempt() {
    std::lock_guard lock(mutex_);
    unit_.connecting = true;
    // The edge of an earlier attempt has been stopped, or never started.
    edge_registration_.reset();
}

void Connection::name_network(const std::u16string& net) {
    std::lock_guard lock(mutex_);
    unit_.current_net = net;
}

void Connection::take_stored_mac(const std::u16string& mac) {
    std::lock_guard lock(mutex_);
    unit_.stored_mac = mac;
}

void Connection::refuse_attempt(std::u16string_view text) {
    std::lock_guard lock(mutex_);
    unit_.status_text = text;
    unit_.error_text = text;
    report_locked();
    unit_.connecting = false;
}

void Connection::report_progress(std::u16string_view status_text) {
    std::lock_guard lock(mutex_);
    unit_.status_text = status_text;
    report_locked();
}

void Connection::note_failure(std::u16string_view status_text, std::u16string_view error_text) {
    std::lock_guard lock(mutex_);
    unit_.status_text = status_text;
    unit_.error_text = error_text;
}

void Connection::take_session(const std::u16string& sess_id) {
    std::lock_guard lock(mutex_);
    unit_.sess_id = sess_id;
}

void Connection::take_address(const std::u16string& ip, const std::u16string& mask) {
    std::lock_guard lock(mutex_);
    unit_.virtual_mask = mask;
    keeptimer_.set_enabled(true);
    unit_.virtual_ip = ip;
    edge_registration_ = EdgeRegistration{unit_.sess_id, ip, mask};
}

void Connection::forget_registration() {
    std::lock_guard lock(mutex_);
    drop_registration_locked();
    edge_registration_.reset();
}

void Connection::drop_registration_locked() {
    unit_.connected = false;
    unit_.sess_id.clear();
    keeptimer_.set_enabled(false);
    unit_.virtual_ip = no_address;
    unit_.virtual_mask = no_address;
}

void Connection::end_attempt() {
    std::lock_guard lock(mutex_);
    unit_.connecting = false;
    report_locked();
}

void Connection::abandon_attempt() {
    std::lock_guard lock(mutex_);
    unit_.connecting = false;
}

// The edge's steps, on the edge runner's reading thread.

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
    // After a failure line the edge went on trying and has now reached its supernode: it
    // runs with the registration it was started with, which the report shows and the
    // keep-alive carries again. Otherwise these values are already in place.
    if (edge_registration_) {
        unit_.sess_id = edge_registration_->sess_id;
        unit_.virtual_ip = edge_registration_->virtual_ip;
        unit_.virtual_mask = edge_registration_->virtual_mask;
    }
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
    edge_registration_.reset();
    report_locked();
}

}  // namespace zendra
