// The create button: tests the entries, registers the network with the registration
// server, records it as the computer's current network, shows the success window and
// ends the program.
#include <optional>
#include <string>
#include <vector>

#include "common/digest.h"
#include "common/errors.h"
#include "common/hosts.h"
#include "common/iniUnit.h"
#include "common/ipmask.h"
#include "common/text.h"
#include "platform/browser.h"
#include "platform/local_time.h"
#include "platform/profile.h"
#include "tool/application_errors.h"
#include "tool/creation_request.h"
#include "tool/mkgroupUnit.h"

namespace zendra {
namespace {

using platform::MkgroupField;

struct FailedInputTest {
    std::u16string_view message;
    MkgroupField focus;
};

// The entries are tested on their trimmed texts, lengths in UTF-16 code units. Only the
// lengths and the equality of the two passwords are tested; the name's characters, the
// e-mail address and the address range are left to the server.
std::optional<FailedInputTest> failed_input_test(const CreationForm& form) {
    static constexpr std::u16string_view short_password = u"至少需要4位以上的密码";
    const std::u16string name = trim(form.netname);
    const std::u16string password = trim(form.passwd);
    const std::u16string management_password = trim(form.mngpasswd);
    if (name.size() < 4)
        return FailedInputTest{u"网络名称至少要4位字母与数字的组合", MkgroupField::Edit1};
    if (password.size() < 4) return FailedInputTest{short_password, MkgroupField::Edit2};
    if (management_password.size() < 4) return FailedInputTest{short_password, MkgroupField::Edit4};
    if (password == management_password) {
        return FailedInputTest{u"为了您的网络安全,请不要使用相同的网络密码和管理密码",
                               MkgroupField::Edit2};
    }
    return std::nullopt;
}

// An item of the reply as a list hands it out: one it does not have is an error.
const std::u16string& item(const std::vector<std::u16string>& items, std::size_t index) {
    if (index >= items.size()) throw ListIndexError(static_cast<long long>(index));
    return items[index];
}

// Every saved network stops being new; the network about to be written is among them
// when its section already exists, and is rewritten right after.
void clear_isnew_everywhere(const std::u16string& nets) {
    IniFile ini(nets);
    for (const std::u16string& section : ini.read_sections())
        ini.write_bool(section, u"isnew", false);
}

// The new network's record; the address before the mask, as a failing text in either
// stops the action with the conversion error at that point.
netset new_netset(const CreationForm& form) {
    netset net;
    net.autoconnect = true;
    net.jointime = encode_date_time(platform::local_time_now());
    net.connecttime = 0;
    net.netip = ip_to_int(form.ip);
    net.staticip = 0;
    net.staticmask = 0;
    net.mask = ip_to_int(form.netmask);
    net.mac.clear();
    net.isnew = false;
    net.passwd = network_password_digest(form.netname, form.passwd);
    return net;
}

// Records the network that the server has created and makes it the current one. The
// "isnew" pass and the new record are one change of nets.ini under its lock: a writer in
// between (the service writing back a record it read before) would otherwise undo part
// of it.
void record_network(const CreationForm& form) {
    const std::u16string section = trim(lower_ascii(form.netname));
    {
        const std::u16string nets = nets_ini_path();
        const platform::ProfileLock one_change(nets);
        clear_isnew_everywhere(nets);
        write_net(section, new_netset(form));
    }
    write_current_net(section);
}

}  // namespace

void Tmkgroupfrm::Button1Click() {
    // Input is dropped while the server answers, but a press that reaches the button by
    // other means (an accessibility tool clicking it) still has no effect meanwhile.
    if (creating_) return;
    creating_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{creating_};

    CreationForm form{
        window_.text(MkgroupField::Edit1),
        window_.text(MkgroupField::Edit2),
        window_.text(MkgroupField::Edit3),
        window_.text(MkgroupField::Edit4),
        window_.text(MkgroupField::Edit5),
        window_.text(MkgroupField::Edit6),
        {},
    };
    if (const auto failed = failed_input_test(form)) {
        window_.show_message(failed->message);
        window_.set_focus(failed->focus);
        return;
    }

    // No character class is chosen for the key field, so it goes out empty.
    form.authkey = random_text(false, false, false, 32, random_);
    const ServerAddress server = registration_server();
    std::vector<std::u16string> items;
    bool answered = true;
    window_.begin_request();
    try {
        items = send_creation_request(*IdHTTP1_, form, platform::local_time_now(),
                                      platform::browser_user_agent(), server);
    } catch (...) {
        answered = false;
    }
    if (window_.end_request()) {
        // The window was closed while the server answered: the user is done with it, and
        // the program ends here. A network that the server created is recorded all the
        // same, since the server holds its name now, but the success window is not shown.
        // Should it fail to be recorded, the user is told before the end, or the network
        // would exist on the server alone. Anything else created nothing, and ends without
        // a word: a refusal, a failed request, a reply the action does not act on.
        if (answered && !items.empty() && items[0] == u"0") {
            try {
                record_network(form);
            } catch (...) {
                window_.show_message(exception_text(std::current_exception()));
            }
        }
        application_.terminate();
        return;
    }
    if (!answered) {
        window_.show_message(u"网络错误");
        return;
    }

    // An empty reply, or a refusal without its text, raises the list's index error.
    if (item(items, 0) == u"1") {
        window_.show_message(item(items, 1));
        return;
    }
    if (item(items, 0) != u"0") return;

    record_network(form);

    addokfrm_.set_Edit1(form.netname);
    addokfrm_.set_Edit2(form.passwd);
    addokfrm_.set_Memo1(invitation_text(form.netname, form.passwd));
    addokfrm_.ShowModal();
    application_.terminate();
}

}  // namespace zendra
