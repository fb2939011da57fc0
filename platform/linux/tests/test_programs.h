// Small shell programs written by the tests into a folder of their own.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "tests/fakes/eventually.h"
#include "tests/fakes/test_files.h"

namespace zendra::platform::testing {

namespace fs = std::filesystem;
using ::zendra::testing::read_file;
using ::zendra::testing::TempDir;
using ::zendra::testing::wait_for_file;

// Writes an executable /bin/sh script.
inline void write_script(const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// A Windows command line that starts `program` with `arguments`.
inline std::u16string command_for(const fs::path& program, const std::string& arguments = {}) {
    return utf8_to_utf16("\"" + program.string() + "\"" +
                         (arguments.empty() ? "" : " " + arguments));
}

// The steps of a fake edge are the lines of its script.

// A printf format that writes `bytes` as they are: everything but letters, digits and spaces
// goes as an octal escape, so that no byte is taken for quoting or a conversion.
inline std::string print_bytes(std::string_view bytes) {
    std::string format;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9') || byte == ' ') {
            format += c;
        } else {
            format += '\\';
            for (const int shift : {6, 3, 0})
                format += static_cast<char>('0' + ((byte >> shift) & 7));
        }
    }
    return "printf '" + format + "'";
}

// A step writing `bytes` to standard output, no line end added.
inline std::string print_step(std::string_view bytes) { return print_bytes(bytes) + "\n"; }
// The same to standard error.
inline std::string error_step(std::string_view bytes) { return print_bytes(bytes) + " >&2\n"; }
// A step that waits until `file` exists.
inline std::string wait_for_step(const fs::path& file) {
    return "while [ ! -e \"" + file.string() + "\" ]; do sleep 0.02; done\n";
}
// A step that starts a sleeping child, which shares the output, and writes its id into `file`.
inline std::string sleeper_step(const fs::path& file) {
    const auto name = file.string();
    return "sleep 600 & echo $! > \"" + name + ".tmp\" && mv \"" + name + ".tmp\" \"" + name +
           "\"\n";
}
// A step that sleeps for good.
inline std::string sleep_step() { return "while :; do sleep 1; done\n"; }
// A step that starts a child, which shares the output, that waits until `go` exists and then
// writes `witness`: if the child was killed, the witness never comes.
inline std::string helper_step(const fs::path& go, const fs::path& witness) {
    const auto name = witness.string();
    return "(while [ ! -e \"" + go.string() + "\" ]; do sleep 0.02; done; echo alive > \"" + name +
           ".tmp\" && mv \"" + name + ".tmp\" \"" + name + "\") &\n";
}

// The command line of a fake edge `name` in `dir` that does `steps`.
inline std::u16string fake_program(const TempDir& dir, const std::string& name,
                                   const std::string& steps) {
    write_script(dir / name, steps);
    return command_for(dir / name);
}

// Command lines whose program cannot be started: a missing one, a file that is no program, a
// script whose interpreter is missing, and one that is only on the search path, which the
// runner does not look through.
inline std::vector<std::u16string> unstartable_command_lines(const TempDir& dir) {
    std::ofstream(dir / "plain.txt") << "text\n";
    std::ofstream(dir / "broken.exe") << "#!/nonexistent/interpreter\n";
    fs::permissions(dir / "broken.exe", fs::perms::owner_all);
    return {command_for(dir / "missing.exe", "-r"), command_for(dir / "plain.txt"),
            command_for(dir / "broken.exe"), u"sh -c 'echo via search path'"};
}

using ProcessId = pid_t;

// A process that is gone or only waits to be collected no longer runs.
inline bool process_runs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    const auto after_name = text.rfind(')');
    return after_name != std::string::npos && after_name + 2 < text.size() &&
           text[after_name + 2] != 'Z' && text[after_name + 2] != 'X';
}

// Killed processes may take a moment to disappear from the process table.
inline bool ends_soon(pid_t pid) {
    return zendra::testing::eventually([&] { return !process_runs(pid); });
}

}  // namespace zendra::platform::testing
