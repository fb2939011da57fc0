// A second program writing a settings file at the same time as the test, as the tool does
// while the service writes (settings_store_test.cpp). Each mode first waits for the named
// event GO, so that both programs start at the same moment.
//
//   settings_writer records FILE GO PREFIX COUNT   COUNT sections PREFIX0, PREFIX1, ... of
//                                                  ten keys each, each in one write
//   settings_writer count FILE GO COUNT            COUNT times: under the file's lock, the
//                                                  number in [counter] n read and written
//                                                  back one higher
//   settings_writer hold FILE GO HELD              takes the file's lock, sets the event HELD
//                                                  and keeps the lock until it is ended
// The exit code is 0 when every write succeeded.
#include <windows.h>

#include <string>

#include "platform/profile.h"

namespace {

using zendra::platform::ProfileEntry;
using zendra::platform::ProfileLock;

std::u16string u16(const wchar_t* text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text));
}

std::u16string number(int n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

bool wait_for(const wchar_t* name) {
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name);
    if (!event) return false;
    const bool set = WaitForSingleObject(event, 60'000) == WAIT_OBJECT_0;
    CloseHandle(event);
    return set;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4 || !wait_for(argv[3])) return 2;
    const std::wstring mode = argv[1];
    const std::u16string file = u16(argv[2]);
    if (mode == L"records" && argc == 6) {
        bool ok = true;
        for (int i = 0, count = _wtoi(argv[5]); i < count; ++i) {
            const std::u16string section = u16(argv[4]) + number(i);
            std::vector<ProfileEntry> record;
            for (int k = 0; k < 10; ++k) record.push_back({u"k" + number(k), section});
            ok = zendra::platform::profile_write_strings(file, section, record) && ok;
        }
        return ok ? 0 : 1;
    }
    if (mode == L"count" && argc == 5) {
        bool ok = true;
        for (int i = 0, count = _wtoi(argv[4]); i < count; ++i) {
            const ProfileLock lock(file);
            const std::u16string n =
                zendra::platform::profile_read_string(file, u"counter", u"n", u"0");
            const std::string digits(n.begin(), n.end());
            ok = zendra::platform::profile_write_string(file, u"counter", u"n",
                                                        number(std::stoi(digits) + 1)) &&
                 ok;
        }
        return ok ? 0 : 1;
    }
    if (mode == L"hold" && argc == 5) {
        const ProfileLock lock(file);
        HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[4]);
        if (!held) return 2;
        SetEvent(held);
        Sleep(INFINITE);
    }
    return 2;
}
