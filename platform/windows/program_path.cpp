#include "platform/program_path.h"

#include <windows.h>

#include <vector>

namespace zendra::platform {

std::u16string program_file_path() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        // A full buffer may hold a cut path: try again with a larger one.
        if (length < buffer.size()) return std::u16string(buffer.begin(), buffer.begin() + length);
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace zendra::platform
