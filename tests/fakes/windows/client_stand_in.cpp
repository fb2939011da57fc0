// Stands in for the client program "zendra.exe" in the service's end-to-end tests under
// wine: notes how it was started in "client-starts.log" in its working folder (one line per
// start: its session and its arguments), then creates the client's mutex "Global\ZENDRA",
// holds it and runs until it is killed.
#include <string>

#include "tests/fakes/windows/stand_in_io.h"

using namespace zendra::stand_in;

int wmain(int argc, wchar_t** argv) {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    std::string line = "session=" + std::to_string(session) + " args=";
    for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + utf8(argv[i]);
    write(L"client-starts.log", line + "\n");
    CreateMutexW(nullptr, TRUE, L"Global\\ZENDRA");
    Sleep(INFINITE);
    return 0;
}
