// The Windows stand-in program (test_program.cpp) and folders for the tests that start it.
#pragma once

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "platform/program_path.h"
#include "tests/fakes/eventually.h"
#include "tests/fakes/test_files.h"

namespace zendra::platform::testing {

namespace fs = std::filesystem;
using ::zendra::testing::read_file;
using ::zendra::testing::TempDir;
using ::zendra::testing::wait_for_file;

// The folder of the running test program, where the stand-in is built too.
inline fs::path own_folder() { return fs::path(program_file_path()).parent_path(); }

inline fs::path stand_in_program() { return own_folder() / "zendra_test_program.exe"; }
// The same steps in a GUI program, for a stand-in of the client program.
inline fs::path gui_stand_in_program() { return own_folder() / "zendra_test_gui_program.exe"; }

// A copy of the stand-in (`from`) under `name` in `dir`.
inline fs::path copy_stand_in(const TempDir& dir, const std::string& name,
                              const fs::path& from = stand_in_program()) {
    fs::copy_file(from, dir / name, fs::copy_options::overwrite_existing);
    return dir / name;
}

// A Windows command line that starts `program` with `arguments`.
inline std::u16string command_for(const fs::path& program, const std::string& arguments = {}) {
    return u"\"" + program.u16string() + u"\"" +
           (arguments.empty() ? u"" : u" " + utf8_to_utf16(arguments));
}

// A path as one argument of a command line.
inline std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

// The steps of a fake edge are arguments of the stand-in.

// The stand-in's `step` (print or error) with `bytes`. Everything but letters, digits and spaces
// goes as \xHH, so that no byte is taken for quoting by the command line.
inline std::string output_step(const std::string& step, std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9') || byte == ' ') {
            text += c;
        } else {
            constexpr char digits[] = "0123456789abcdef";
            text += "\\x";
            text += digits[byte >> 4];
            text += digits[byte & 15];
        }
    }
    return " " + step + " \"" + text + "\"";
}
// A step writing `bytes` to standard output, no line end added.
inline std::string print_step(std::string_view bytes) { return output_step("print", bytes); }
// The same to standard error.
inline std::string error_step(std::string_view bytes) { return output_step("error", bytes); }
// A step that waits until `file` exists.
inline std::string wait_for_step(const fs::path& file) { return " wait-for " + quoted(file); }
// A step that starts a sleeping child, which shares the output, and writes its id into `file`.
inline std::string sleeper_step(const fs::path& file) { return " sleeper " + quoted(file); }
// A step that sleeps for good.
inline std::string sleep_step() { return " sleep"; }
// A step that starts a copy of the stand-in doing `steps`, which shares the output and goes on
// by itself.
inline std::string start_step(const std::string& steps) { return output_step("start", steps); }
// A step that starts a child, which shares the output, that waits until `go` exists and then
// writes `witness`: if the child was killed, the witness never comes.
inline std::string helper_step(const fs::path& go, const fs::path& witness) {
    return start_step(wait_for_step(go) + " record " + quoted(witness));
}

// The command line of a fake edge `name` in `dir` that does `steps`.
inline std::u16string fake_program(const TempDir& dir, const std::string& name,
                                   const std::string& steps) {
    return command_for(copy_stand_in(dir, name), steps);
}

// Command lines whose program cannot be started: a missing one, a file that is no program,
// and one that is only on the search path, which the runner does not look through.
inline std::vector<std::u16string> unstartable_command_lines(const TempDir& dir) {
    std::ofstream(dir / "plain.exe") << "not a program\n";
    return {command_for(dir / "missing.exe", "-r"), command_for(dir / "plain.exe"),
            u"cmd.exe /c echo via search path"};
}

using ProcessId = DWORD;

inline bool process_runs(DWORD id) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (process == nullptr) return false;
    const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return runs;
}

// Killed processes may take a moment to be gone.
inline bool ends_soon(DWORD id) {
    return zendra::testing::eventually([&] { return !process_runs(id); });
}

}  // namespace zendra::platform::testing
