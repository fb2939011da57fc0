// How the Linux settings functions reach the settings folder and its files. The folder is
// open to every user (mode 0777, without the sticky bit, so that both programs may replace
// a file by renaming a new one over it), so any user may put a link, a FIFO or a huge file
// under a settings file's name between two calls of the service, which runs as root. Every
// access therefore opens the folder once without following a link and reaches the file
// relative to that descriptor, never by its path a second time.
#pragma once

#include <string>
#include <string_view>

namespace zendra::platform {

// A file descriptor closed when the object goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { close(); }
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    explicit operator bool() const { return fd_ >= 0; }
    int get() const { return fd_; }
    int release();
    // The close's result: a write-back that the system could not complete shows here.
    int close();

private:
    int fd_ = -1;
};

// UTF-8, the file system's encoding of names.
std::string path_bytes(std::u16string_view path);

// A settings file's folder and its name in that folder.
struct SettingsPath {
    std::string folder;
    std::string name;
};
SettingsPath split_settings_path(std::u16string_view file);

// The folder opened for lookups of names in it, not following a link at its own name. An
// invalid descriptor, errno set, when it cannot be opened; a folder that is a link or no
// folder goes to the refusal log, naming the settings file `file` that needed it.
Descriptor open_settings_folder(const std::string& folder, std::u16string_view file);

}  // namespace zendra::platform
