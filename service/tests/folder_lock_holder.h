// Another process holding the lock of the settings folder, as any local user can: a
// settings write waits for it (up to a few seconds) until it is released.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "common/iniUnit.h"
#include "common/text.h"

namespace zendra::testing {

class FolderLockHolder {
public:
    // Locks the folder of "nets.ini" (which must exist) from a child process.
    FolderLockHolder() {
        const std::string folder =
            std::filesystem::path(utf16_to_utf8(nets_ini_path())).parent_path().string();
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe");
        child_ = ::fork();
        if (child_ < 0) throw std::runtime_error("fork");
        if (child_ == 0) {
            // Only calls that are safe after a fork in a process with threads.
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            const char locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            [[maybe_unused]] const auto written = ::write(ready[1], &locked, 1);
            char ignored;
            while (::read(release[0], &ignored, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char locked = 'n';
        [[maybe_unused]] const auto got = ::read(ready[0], &locked, 1);
        ::close(ready[0]);
        locked_ = locked == 'y';
    }
    ~FolderLockHolder() { release(); }
    FolderLockHolder(const FolderLockHolder&) = delete;
    FolderLockHolder& operator=(const FolderLockHolder&) = delete;

    bool locked() const { return locked_; }

    // The child ends, and the lock with it.
    void release() {
        if (child_ <= 0) return;
        ::close(release_);
        ::waitpid(child_, nullptr, 0);
        child_ = -1;
    }

private:
    pid_t child_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

}  // namespace zendra::testing
