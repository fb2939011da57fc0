// The connection's state, its timers and its report: the operations of the connect attempt
// and of the service's start and commands. The edge supervision's steps are in
// edge_supervision.cpp.
#include "service/connection.h"

#include <exception>

#include "service/status_report.h"
#include "service/wire.h"

namespace zendra {

namespace {

constexpr char16_t no_address[] = u"0.0.0.0";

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
}

void Connection::forget_registration() {
    std::lock_guard lock(mutex_);
    drop_registration_locked();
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

}  // namespace zendra
