// Text digests. The network password digest is what the tool stores for a network and
// the only form of the password the service ever sees; the service derives the
// registration password and the edge key from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zendra {

// MD5 of the text's UTF-8 bytes as 32 lower-case hexadecimal digits.
std::u16string md5_hex(std::u16string_view text);

// md5_hex(name) of the lower-cased, trimmed name followed by md5_hex of the lower-cased,
// trimmed password: names and passwords that differ only in A-Z case or in blanks and
// control characters at their ends give the same digest.
std::u16string network_password_digest(std::u16string_view network_name,
                                       std::u16string_view network_password);

// md5_hex of the public address (32-bit form, unsigned decimal) followed by the digest
// exactly as stored.
std::u16string registration_password(std::uint32_t public_address,
                                     std::u16string_view password_digest);

// md5_hex of the digest exactly as stored.
std::u16string edge_key(std::u16string_view password_digest);

}  // namespace zendra
