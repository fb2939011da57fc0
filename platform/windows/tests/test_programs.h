// The Windows stand-in program (test_program.cpp) and folders for the tests that start it.
#pragma once

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/text.h"
#include "platform/program_path.h"
#include "tests/fakes/eventually.h"

namespace zendra::platform::testing {

namespace fs = std::filesystem;

// The folder of the running test program, where the stand-in is built too.
inline fs::path own_folder() {
    const std::u16string self = program_file_path();
    return fs::path(std::wstring(self.begin(), self.end())).parent_path();
}

inline fs::path stand_in_program() { return own_folder() / "zendra_test_program.exe"; }
// The same steps in a GUI program, for a stand-in of the client program.
inline fs::path gui_stand_in_program() { return own_folder() / "zendra_test_gui_program.exe"; }

class TempDir {
public:
    TempDir() {
        static int counter = 0;
        path_ = fs::temp_directory_path() /
                ("zendra-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

    // The stand-in (`from`) under `name` in this folder.
    fs::path program(const std::string& name, const fs::path& from = stand_in_program()) const {
        fs::copy_file(from, path_ / name, fs::copy_options::overwrite_existing);
        return path_ / name;
    }

private:
    fs::path path_;
};

inline std::u16string u16(const fs::path& path) {
    const std::wstring text = path.wstring();
    return std::u16string(text.begin(), text.end());
}

// A Windows command line that starts `program` with `arguments`.
inline std::u16string command_for(const fs::path& program, const std::string& arguments = {}) {
    return u"\"" + u16(program) + u"\"" + (arguments.empty() ? u"" : u" " + utf8_to_utf16(arguments));
}

// A path as one argument of a command line.
inline std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits, generously, for a file that a test program writes.
inline bool wait_for_file(const fs::path& path) {
    return zendra::testing::eventually([&] {
        std::error_code ignored;
        return fs::exists(path, ignored) && fs::file_size(path, ignored) > 0;
    });
}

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
