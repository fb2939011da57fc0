/*
 * Pins the digest helpers to fixed lowercase hexadecimal outputs: plain MD5 of a text, the network
 * password digest of a name and password, the registration password of a public address and a
 * stored digest, and the edge key of a stored digest. Every result is compared as UTF-8 text
 * against a literal.
 */
#include "common/digest.h"

#include <gtest/gtest.h>

#include <string>

#include "common/text.h"

namespace zendra {
namespace {

// The helpers return UTF-16 hex text; converting it to UTF-8 lets gtest compare it with the narrow
// literals and print it on failure.
std::string ascii(const std::u16string& s) { return utf16_to_utf8(s); }

TEST(Digest, Md5HexFollowsRfc1321) {
    struct Case {
        std::u16string text;
        std::string hex;
    };
    // Texts are hashed as their UTF-8 bytes, so the last three cases cover three-, two- and
    // four-byte UTF-8 sequences, the last built from a surrogate pair.
    const Case cases[] = {
        // The test suite of RFC 1321, appendix A.5.
        {u"", "d41d8cd98f00b204e9800998ecf8427e"},
        {u"a", "0cc175b9c0f1b6a831c399e269772661"},
        {u"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {u"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {u"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {u"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Non-ASCII texts enter as their UTF-8 bytes.
        {u"虚拟网络", "544bc9414d337a0d645eb2747a76ba28"},
        {u"\u00C9", "66983bea8fc1df977a17a4fc78c4cc73"},
        {u"\U0001F600", "2a02eac39d716a70ecf37579185927b6"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ascii(md5_hex(c.text)), c.hex) << ascii(c.text);
    }
}

TEST(Digest, NetworkPasswordDigestIgnoresAsciiCaseAndOuterBlanks) {
    const std::string mynet_secret = "7b6c22ec261a0d1ad979bfc8002b6ada";
    struct Case {
        std::u16string name;
        std::u16string password;
        std::string digest;
    };
    // The first four rows must all give the same digest. Outer blanks and control characters such
    // as tab, CR, LF and U+0001 are trimmed from both name and password, and ASCII letters are
    // lower-cased, before hashing.
    const Case cases[] = {
        {u"mynet", u"secret", mynet_secret},
        {u"MyNet", u"SECRET", mynet_secret},
        {u"  mynet\t", u"\r\nsecret \x01", mynet_secret},
        {u"\tMYNET \n", u" Secret", mynet_secret},
        // Inside the text, blanks count.
        {u"my net", u"secret", "27a4fe71ec2e02188557128c50125d02"},
        {u"mynet", u"sec ret", "9683e397229590f926abd15ccd975d5d"},
        // Only A-Z are lower-cased: É and é stay different.
        {u"\u00C9mynet", u"secret", "a199537c01b134d2904e4d3b230e4f76"},
        {u"\u00E9mynet", u"secret", "0a6fb2088e3627e1722147dbe54aff82"},
        {u"星桥", u"密码ABC", "52e37739e23e65613f9c7449fe9c27d1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ascii(network_password_digest(c.name, c.password)), c.digest)
            << ascii(c.name) << " / " << ascii(c.password);
    }
}

TEST(Digest, RegistrationPasswordAndEdgeKey) {
    const std::u16string digest = u"7b6c22ec261a0d1ad979bfc8002b6ada";  // mynet / secret
    const std::u16string other = u"1f73c4614146c87b68e2ea7df99f5b9f";   // other / secret
    struct Case {
        std::uint32_t public_address;
        std::u16string digest;
        std::string password;
    };
    // The address is written as unsigned decimal before hashing, as the row comments show, so
    // addresses from 0x80000000 up never get a minus sign.
    const Case cases[] = {
        {0x01020304, digest, "d93e87affae7866a3ba799a23d7ff71e"},  // "16909060"
        {0xC8010203, digest, "bfbe55ceeb37a9f6d23115eeb0d238d8"},  // "3355509251", never negative
        {0x80000000, digest, "434ffef62cef068837438bc61b7d07a6"},  // "2147483648"
        {0xFFFFFFFF, digest, "06d795e9ed2ff3aa7ae57433c4cd66d2"},  // "4294967295"
        {0x01020304, other, "fd9ae2b530110dbdee69cdd5f16550c7"},
        // The stored digest is used as it is, not lower-cased again.
        {0x01020304, u"7B01936F42BFD9CE2AA740D13FE03733", "3811f89851d1e7aeb160303e8933809d"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ascii(registration_password(c.public_address, c.digest)), c.password)
            << c.public_address;
    }

    // The edge key depends on the stored digest's exact text: the upper-case form of the same
    // digest gives a different key.
    EXPECT_EQ(ascii(edge_key(digest)), "f75eb961aa6c42bc6a74c24388d42922");
    EXPECT_EQ(ascii(edge_key(other)), "156ed6d73fbe75428f9b34fab7b7d841");
    EXPECT_EQ(ascii(edge_key(u"7B01936F42BFD9CE2AA740D13FE03733")),
              "cee2b4151433ae0bc889ef8a852438ad");
}

}  // namespace
}  // namespace zendra
