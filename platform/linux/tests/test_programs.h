// Small shell programs written by the tests into a folder of their own.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/text.h"
#include "tests/fakes/eventually.h"

namespace zendra::platform::testing {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "edge-runner-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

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

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits, generously, for a file that a test program writes.
inline bool wait_for_file(const fs::path& path) {
    return zendra::testing::eventually([&] { return fs::exists(path) && fs::file_size(path) > 0; });
}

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
