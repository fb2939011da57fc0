// A small Windows program the platform tests start in place of the edge, the adapter switch
// program and the client program. Its arguments are steps, done in order:
//   print TEXT        TEXT to standard output, with \n \r \0 \\ and \xHH decoded, no line end
//   error TEXT        the same to standard error
//   wait-for FILE     until FILE exists
//   sleeper FILE      starts a copy of itself that sleeps, sharing its standard handles, and
//                     writes that copy's process id into FILE
//   start STEPS       starts a copy of itself that does STEPS (decoded as for print), sharing
//                     its standard handles, and goes on without waiting for it
//   start-breakaway STEPS  the same, the copy started outside this program's job, as a
//                     program that makes a job of its own on Windows 7 has to
//   squat-pipes PID COUNT  creates the pipes a program with the process id PID would have
//                     named for its edge output with the counters 1 to COUNT, and keeps them,
//                     as another local program bent on keeping the edge from starting could
//   record FILE       writes its current folder and then each of its arguments, one a line,
//                     into FILE
//   record-env NAME FILE  writes the value of the environment variable NAME into FILE, or
//                     "<unset>"
//   hold-mutex NAME   creates the named mutex and keeps it
//   sleep             sleeps for good
//   exit CODE         ends with CODE
#include <windows.h>

#include <cstdlib>
#include <string>

#include "tests/fakes/windows/stand_in_io.h"

using namespace zendra::stand_in;

namespace {

std::string decoded(const wchar_t* text) {
    std::string out;
    for (const wchar_t* c = text; *c != 0; ++c) {
        if (*c != L'\\' || c[1] == 0) {
            out += static_cast<char>(*c);
            continue;
        }
        ++c;
        switch (*c) {
        case L'n':
            out += '\n';
            break;
        case L'r':
            out += '\r';
            break;
        case L'0':
            out += '\0';
            break;
        case L'x': {
            const wchar_t digits[3] = {c[1], c[2], 0};
            out += static_cast<char>(std::wcstoul(digits, nullptr, 16));
            c += 2;
            break;
        }
        default:
            out += static_cast<char>(*c);
            break;
        }
    }
    return out;
}

// Starts a copy of this program with `arguments`; its process id, 0 when it did not start.
DWORD start_copy(const std::wstring& arguments, DWORD flags = 0) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW | flags,
                        nullptr, nullptr, &startup, &started)) {
        return 0;
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return started.dwProcessId;
}

std::wstring from_utf8(const std::string& text) {
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// The names the edge runner once gave its output pipes: the process id and a counter from 1.
void squat_pipes(const wchar_t* process_id, int count) {
    for (int counter = 1; counter <= count; ++counter) {
        const std::wstring name = std::wstring(L"\\\\.\\pipe\\zendra-output-") + process_id + L"-" +
                                  std::to_wstring(counter);
        CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0, 0,
                         nullptr);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::wstring step = argv[i];
        const wchar_t* value = i + 1 < argc ? argv[i + 1] : L"";
        if (step == L"print") {
            print(GetStdHandle(STD_OUTPUT_HANDLE), decoded(value));
            ++i;
        } else if (step == L"error") {
            print(GetStdHandle(STD_ERROR_HANDLE), decoded(value));
            ++i;
        } else if (step == L"wait-for") {
            wait_for(value);
            ++i;
        } else if (step == L"sleeper") {
            replace_file(value, std::to_string(start_copy(L"sleep")));
            ++i;
        } else if (step == L"start" || step == L"start-breakaway") {
            start_copy(from_utf8(decoded(value)), step == L"start" ? 0 : CREATE_BREAKAWAY_FROM_JOB);
            ++i;
        } else if (step == L"squat-pipes") {
            squat_pipes(value, i + 2 < argc ? _wtoi(argv[i + 2]) : 0);
            i += 2;
        } else if (step == L"record") {
            wchar_t folder[MAX_PATH] = {};
            GetCurrentDirectoryW(MAX_PATH, folder);
            std::wstring text = std::wstring(folder) + L"\n";
            for (int a = 0; a < argc; ++a) text += std::wstring(argv[a]) + L"\n";
            replace_file(value, utf8(text.c_str()));
            ++i;
        } else if (step == L"record-env") {
            const wchar_t* file = i + 2 < argc ? argv[i + 2] : L"";
            wchar_t found[1024] = {};
            const DWORD length = GetEnvironmentVariableW(value, found, 1024);
            replace_file(file, length > 0 && length < 1024 ? utf8(found) : std::string("<unset>"));
            i += 2;
        } else if (step == L"hold-mutex") {
            CreateMutexW(nullptr, TRUE, value);
            ++i;
        } else if (step == L"sleep") {
            Sleep(INFINITE);
        } else if (step == L"exit") {
            return _wtoi(value);
        }
    }
    return 0;
}
