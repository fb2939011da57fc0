// MD5 digest (RFC 1321) of a byte sequence, from the operating system's or Qt's
// implementation rather than our own.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zendra::platform {

using Md5Digest = std::array<std::uint8_t, 16>;

// Throws std::system_error if the system's hash provider refuses the work.
Md5Digest md5(std::string_view bytes);

}  // namespace zendra::platform
