// A folder holding the stand-in client program as "zendra.exe", with the settings that tell
// it where to report its starts and which mutex file to hold. Every stand-in it started is
// killed when the object goes.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/fakes/eventually.h"

namespace zendra::testing {

namespace fs = std::filesystem;

// A temporary folder that every user may enter and write to, as the stand-in may run as
// another user than the test.
class OpenTempDir {
public:
    explicit OpenTempDir(const std::string& prefix = "zendra-test") {
        std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
        path_ = mkdtemp(pattern.data());
        chmod(path_.c_str(), 01777);
    }
    ~OpenTempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    OpenTempDir(const OpenTempDir&) = delete;
    OpenTempDir& operator=(const OpenTempDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

struct StandInSettings {
    fs::path mutex;         // empty: the stand-in holds no mutex
    double lock_delay = 0;  // seconds before it takes the mutex
    double lifetime = -1;   // seconds it runs; negative: until killed
};

// What one start of the stand-in found: "pid", "uid", "cwd", "args", "fds", "env.HOME", ...
using StartReport = std::map<std::string, std::string>;

class StandInClient {
public:
    // `folder` is the program folder, where "zendra.exe" is installed.
    explicit StandInClient(fs::path folder)
        : folder_(std::move(folder)), reports_("zendra-starts") {}
    ~StandInClient() { kill_all(); }
    StandInClient(const StandInClient&) = delete;
    StandInClient& operator=(const StandInClient&) = delete;

    void install(const StandInSettings& settings = {}) {
        fs::copy_file(ZENDRA_STAND_IN_CLIENT, program(), fs::copy_options::overwrite_existing);
        chmod(program().c_str(), 0755);
        std::ofstream(folder_ / "zendra_client.json")
            << "{\"reports\": \"" << reports_.path().string() << "\", \"mutex\": \""
            << settings.mutex.string() << "\", \"lock_delay\": " << settings.lock_delay
            << (settings.lifetime < 0 ? std::string{}
                                      : ", \"lifetime\": " + std::to_string(settings.lifetime))
            << "}";
    }

    fs::path program() const { return folder_ / "zendra.exe"; }

    std::vector<StartReport> starts() const {
        std::vector<StartReport> all;
        for (const auto& entry : fs::directory_iterator(reports_.path())) {
            if (entry.path().extension() == ".part") continue;
            StartReport report;
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);)
                if (auto equals = line.find('='); equals != std::string::npos)
                    report[line.substr(0, equals)] = line.substr(equals + 1);
            all.push_back(std::move(report));
        }
        return all;
    }

    // Waits, generously, until at least `count` starts are reported.
    bool wait_for_starts(std::size_t count) const {
        return eventually([&] { return starts().size() >= count; });
    }

    void kill_all() const {
        for (const auto& report : starts())
            if (auto pid = report.find("pid"); pid != report.end())
                ::kill(static_cast<pid_t>(std::stol(pid->second)), SIGKILL);
    }

private:
    fs::path folder_;
    OpenTempDir reports_;
};

}  // namespace zendra::testing
