// Small helpers that tests of every subsystem need around files: whole files read and
// written byte for byte, and fresh temporary folders.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

namespace zendra::testing {

// The whole file; empty when it cannot be read (missing, or a folder, as some names under
// /proc are).
inline std::string read_file(const std::filesystem::path& path)
{
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// Writes `text` as the whole file, making its folders first.
inline void write_file(const std::filesystem::path& path, std::string_view text)
{
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A new empty folder under the system's temporary folder, named `prefix` and a random part.
inline std::filesystem::path make_temp_folder(const std::string& prefix)
{
    std::random_device random;
    for (;;) {
        const auto path = std::filesystem::temp_directory_path() /
                          (prefix + "-" + std::to_string(random()) + std::to_string(random()));
        if (std::filesystem::create_directory(path))
            return path;
    }
}

}  // namespace zendra::testing
