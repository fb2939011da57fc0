// A fresh folder of one test, removed with everything in it when the test is over.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "tests/fakes/test_files.h"

namespace zendra::platform::testing {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() : path_(::zendra::testing::make_temp_folder("zendra-test")) {}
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

}  // namespace zendra::platform::testing
