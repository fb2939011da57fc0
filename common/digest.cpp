/*
 * Hashes texts to lower-case hexadecimal MD5 of their UTF-8 bytes; the three derived values all
 * chain md5_hex over a concatenation, so any change to md5_hex changes every stored digest and
 * key.
 */
#include "common/digest.h"

#include "common/text.h"
#include "platform/md5.h"

namespace zendra {

std::u16string md5_hex(std::u16string_view text) {
    static constexpr char16_t hex_digits[] = u"0123456789abcdef";
    const platform::Md5Digest digest = platform::md5(utf16_to_utf8(text));
    std::u16string hex;
    hex.reserve(2 * digest.size());
    for (std::uint8_t byte : digest) {
        // High nibble first: byte 0x3A becomes "3a".
        hex.push_back(hex_digits[byte >> 4]);
        hex.push_back(hex_digits[byte & 15]);
    }
    return hex;
}

std::u16string network_password_digest(std::u16string_view network_name,
                                       std::u16string_view network_password) {
    const std::u16string name = trim(lower_ascii(network_name));
    const std::u16string password = trim(lower_ascii(network_password));
    // The outer hash covers the normalized name as plain text followed by the 32 hex digits of the
    // password's hash.
    return md5_hex(name + md5_hex(password));
}

std::u16string registration_password(std::uint32_t public_address,
                                     std::u16string_view password_digest) {
    return md5_hex(to_u16(public_address) + std::u16string(password_digest));
}

std::u16string edge_key(std::u16string_view password_digest) { return md5_hex(password_digest); }

}  // namespace zendra
