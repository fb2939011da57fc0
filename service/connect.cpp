// The connect attempt: joins this computer to its current virtual network. It registers
// with the registration server, switches the other adapters off around the edge's start and
// starts the edge; whether the edge then reaches its supernode is followed by the edge
// supervision. Runs on the main thread only.
#include "service/zensrvunit.h"

#include <thread>

#include "common/digest.h"
#include "common/iniUnit.h"
#include "common/ipmask.h"
#include "common/text.h"
#include "platform/ansi_code_page.h"
#include "platform/command_line.h"
#include "platform/data_folder.h"
#include "platform/profile.h"
#include "platform/process.h"
#include "service/registration.h"

namespace zendra {

namespace {

constexpr char16_t no_network_text[] = u"没有可连接的网络";
constexpr char16_t connecting_text[] = u"正在连接虚拟网络..";
constexpr char16_t invalid_reply_text[] = u"未知错误,请稍后重新连接...";
constexpr char16_t network_error_text[] = u"网络错误,60秒后重试...";

// A hanging adapter switch program must not hold the service's main thread for ever: after
// this long it is killed and the attempt goes on, as it does when the program is missing.
constexpr std::chrono::seconds adapter_switch_time_limit{30};

// Helper programs written for Windows take their command line in the ANSI code page, in
// room for 255 bytes.
constexpr std::size_t short_string_bytes = 255;

std::string cut(std::string bytes) {
    if (bytes.size() > short_string_bytes) bytes.resize(short_string_bytes);
    return bytes;
}

// "edge2.exe -r -a static:<ip> -c <net> -k <key> -s <mask> -l <supernode>:1888". Each piece
// is one argument by the rules the command line is split with: a piece of an ordinary
// registration stays exactly as it is, and a network name with a blank, or a mask text
// from the registration server, can never turn into further options of the edge.
std::u16string edge_command_line(const std::u16string& ip, const std::u16string& net,
                                 const std::u16string& key, const std::u16string& mask,
                                 const std::u16string& supernode) {
    using platform::quote_argument;
    return u"edge2.exe -r -a " + quote_argument(u"static:" + ip) + u" -c " + quote_argument(net) +
           u" -k " + quote_argument(key) + u" -s " + quote_argument(mask) + u" -l " +
           quote_argument(supernode + u":1888");
}

// The adapter switch program lies next to the service program; the doubled separator
// after the folder's own trailing one is harmless.
std::u16string adapter_switch_path(const std::u16string& program_directory) {
    return program_directory + platform::path_separator + u"nicswitch.exe";
}

}  // namespace

bool run_and_wait(const std::u16string& path, const std::u16string& parameters,
                  std::uint16_t /*show: helper programs get no window here*/) {
    const std::string path_bytes = cut(platform::to_ansi(path));
    const std::string line = cut("\"" + path_bytes + "\" " + cut(platform::to_ansi(parameters)));
    // The program runs in its own folder, the directory part of its path.
    const std::u16string program = platform::from_ansi(path_bytes);
    const std::u16string folder =
        program.substr(0, program.find_last_of(platform::path_separator) + 1);
    return platform::start_and_wait(platform::from_ansi(line), folder, adapter_switch_time_limit) !=
           platform::ProcessEnd::not_started;
}

void Tzenservice::connect_to(const std::u16string& netname) {
    if (connection.attempt_running()) return;
    // Never two edges: the one running ends first, and its end handler reports that.
    DosCommand1->stop();
    // The MAC that run printed is in "nets.ini" before its section is read and written
    // again here.
    mac_write_back.wait_until_written();
    connection.begin_attempt();

    // A failure of the settings goes to the caller, but never leaves the service believing
    // an attempt still runs.
    netset record;
    std::u16string net_name;
    try {
        if (!prepare_network(netname, record, net_name)) return;
    } catch (...) {
        connection.abandon_attempt();
        throw;
    }

    try {
        connection.report_progress(connecting_text);
        const std::uint32_t public_address = request_public_address(*HttpCli1, echo_server());
        // 0: the echo server's answer was no address at all; the attempt just ends.
        if (public_address != 0) {
            // The main thread handles nothing during this pause.
            std::this_thread::sleep_for(settings.connect_pause);
            register_network(record, net_name, public_address);
        }
    } catch (...) {
        // Whatever went wrong on the way (HTTP failures and time-outs, numbers that are no
        // numbers), the user sees one text, and the automatic connect tries again.
        connection.note_failure(network_error_text, network_error_text);
    }
    connection.end_attempt();
}

bool Tzenservice::prepare_network(const std::u16string& netname, netset& record,
                                  std::u16string& net_name) {
    net_name = read_current_net();
    if (!netname.empty()) net_name = netname;
    // Named before its section is read: a section that cannot be read still leaves the
    // service showing the network it tried.
    connection.name_network(net_name);
    const bool to_join = stamp_connect_time(net_name, record);
    connection.take_stored_mac(record.mac);
    if (!to_join) {
        connection.refuse_attempt(no_network_text);
        return false;
    }
    return true;
}

bool Tzenservice::stamp_connect_time(const std::u16string& net_name, netset& record) {
    // The whole record goes back, so nobody may write it between the read and the write:
    // a network re-created meanwhile by the tool would get its old password digest back.
    const platform::ProfileLock settings_lock(nets_ini_path());
    // A missing section leaves the record empty, which has nothing to join.
    read_net(net_name, record);
    if (net_name.empty() || record.passwd.empty()) return false;
    record.connecttime = encode_date_time(system.local_time());
    write_net(net_name, record);
    return true;
}

// Sends the registration request and acts on its reply.
void Tzenservice::register_network(const netset& record, const std::u16string& net_name,
                                   std::uint32_t public_address) {
    RegistrationInput input;
    input.net_name = net_name;
    input.passwd = record.passwd;
    input.public_address = public_address;
    input.staticip = record.staticip;
    input.mac = record.mac;
    input.hostname = computer_name();
    const RegistrationReply reply =
        read_registration_reply(request_registration(*HttpCli1, registration_server(), input));
    if (!reply.accepted()) {
        const auto texts = reply_outcome_texts(reply);
        connection.note_failure(texts->status_text, texts->error_text);
        return;
    }
    connection.take_session(reply.sess);
    if (!reply.valid) {
        connection.note_failure(invalid_reply_text, invalid_reply_text);
        return;
    }
    start_edge(reply, record, net_name);
}

// From an accepted, valid registration reply to a running edge. A failure on the way (a
// value of the reply that does not convert, a helper program that cannot be run) takes back
// what the reply set, the session included, and goes on to the attempt's error handling.
void Tzenservice::start_edge(const RegistrationReply& reply, const netset& record,
                             const std::u16string& net_name) {
    try {
        const std::u16string supernode = reply_supernode_text(reply);
        std::u16string mask = reply_mask_text(reply);
        std::u16string address = reply.ipaddr;
        if (record.staticip != 0) {
            address = to_u16(record.staticip);
            mask = int_to_ip(record.staticmask);
        }
        const std::u16string ip = decimal_to_dotted(address);
        connection.take_address(ip, mask);
        const std::u16string nicswitch = adapter_switch_path(system.program_directory);
        run_and_wait(nicswitch, u" disableother", 0);
        DosCommand1->set_command_line(
            edge_command_line(ip, net_name, edge_key(record.passwd), mask, supernode));
        DosCommand1->execute();
        run_and_wait(nicswitch, u" enableother", 0);
    } catch (...) {
        if (!DosCommand1->is_running()) connection.forget_registration();
        throw;
    }
    connection.end_attempt();
}

void Tzenservice::auto_connect_timerTimer() {
    if (connection.attempt_running()) return;
    // An edge that has not registered since the last tick is replaced by a fresh attempt.
    DosCommand1->stop();
    connection.repeat_automatic_connect(settings.auto_connect_repeat_interval);
    connect_to(u"");
}

}  // namespace zendra
