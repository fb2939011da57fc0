// Stands in for the adapter switch program "nicswitch.exe" (the Windows twin of
// nicswitch_stand_in.sh): notes its parameter in "calls.log" in its working folder. With the
// file "hold-enable" present, "enableother" waits (up to a minute) until the test creates
// "release-enable".
#include <string>

#include "tests/fakes/windows/stand_in_io.h"

using namespace zendra::stand_in;

int wmain(int argc, wchar_t** argv) {
    const std::wstring parameter = argc > 1 ? argv[1] : L"";
    write(L"calls.log", utf8(parameter.c_str()) + "\n");
    if (parameter == L"enableother" && exists(L"hold-enable")) {
        for (int i = 0; i < 600 && !exists(L"release-enable"); ++i) Sleep(100);
    }
    return 0;
}
