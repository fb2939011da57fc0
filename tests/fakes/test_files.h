// Small helpers that tests of every subsystem need around files: whole files read and
// written byte for byte, files that another process writes, and fresh temporary folders.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include "tests/fakes/eventually.h"

namespace zendra::testing {

// The whole file; empty when it cannot be read (missing, or a folder, as some names under
// /proc are).
inline std::string read_file(const std::filesystem::path& path) {
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// Writes `text` as the whole file, making its folders first.
inline void write_file(const std::filesystem::path& path, std::string_view text) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A new empty folder under the system's temporary folder, named `prefix` and a random part.
inline std::filesystem::path make_temp_folder(const std::string& prefix) {
    std::random_device random;
    for (;;) {
        const auto path = std::filesystem::temp_directory_path() /
                          (prefix + "-" + std::to_string(random()) + std::to_string(random()));
        if (std::filesystem::create_directory(path)) return path;
    }
}

// Waits, generously, for a file that a test program writes, until it can be read. Test programs
// rename the finished file into place; wine shows it under the new name while the rename still
// holds it open, and an open made in that moment fails as a sharing violation.
inline bool wait_for_file(const std::filesystem::path& path,
                          std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return eventually([&] { return !read_file(path).empty(); }, limit);
}

// A fresh folder of one test, removed with everything in it when the test is over.
class TempDir {
public:
    TempDir() : path_(make_temp_folder("zendra-test")) {}
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path as the service's system calls take it.
    std::u16string path16() const { return path_.u16string(); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace zendra::testing
