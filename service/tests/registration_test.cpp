/*
 * Checks the registration helpers, from pure text functions up to the two HTTP requests. Tables
 * pin is_digits, decimal_to_dotted, reply_body_text and header_field, on which
 * read_registration_reply builds. reply_outcome_texts then turns a read reply into a connect
 * attempt's status and error texts. The request tests run the platform HTTP client against
 * FakeHttpServer, whose replies are set as JSON from a path (or "*") to a status, headers and
 * body, and compare each recorded request byte for byte.
 */
#include "service/registration.h"

#include <gtest/gtest.h>

#include "common/digest.h"
#include "common/errors.h"
#include "common/text.h"
#include "platform/ansi_code_page.h"
#include "tests/fakes/fake_http_server.h"

namespace zendra {
namespace {

using testing::FakeHttpServer;

// Used only in failure messages, so each case's input prints readably in UTF-8.
std::string u8(std::u16string_view s) { return utf16_to_utf8(s); }

ServerAddress address_of(const FakeHttpServer& server) {
    // The fake server is reached on loopback at the port it reports, narrowed to 16 bits.
    return {"127.0.0.1", static_cast<std::uint16_t>(server.port())};
}

// Keeps a request up to and including the blank line that ends its headers; the +4 takes in the
// four bytes of CR LF CR LF.
std::string head_of(const std::string& raw) { return raw.substr(0, raw.find("\r\n\r\n") + 4); }

TEST(IsDigits, OnlyAsciiDigitsCount) {
    // Empty text counts as digits, which lets an empty IPADDR or SN pass the reply check. Only 0
    // to 9 pass: '/' and ':' lie just below and above them in ASCII, and full-width digits, signs,
    // blanks and dots fail.
    const std::pair<std::u16string, bool> cases[] = {
        {u"", true},     {u"0", true},     {u"0123456789", true}, {u"12a", false},
        {u" 1", false},  {u"1 ", false},   {u"-1", false},        {u"+1", false},
        {u"1.2", false}, {u"１２", false},  // full-width digits
        {u"/", false},   {u":", false},
    };
    for (const auto& [text, digits] : cases) EXPECT_EQ(is_digits(text), digits) << u8(text);
}

TEST(DecimalToDotted, LowThirtyTwoBitsAsDottedText) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"16909060", u"1.2.3.4"},
        {u"0016909060", u"1.2.3.4"},
        {u"4294967297", u"0.0.0.1"},  // 2^32 + 1
        {u"4294967295", u"255.255.255.255"},
        {u"3355509251", u"200.1.2.3"},
        {u"0", u"0.0.0.0"},
        {u"9223372036854775807", u"255.255.255.255"},  // 2^63 - 1
    };
    for (const auto& [field, dotted] : cases)
        EXPECT_EQ(decimal_to_dotted(field), dotted) << u8(field);

    // Accepted values end at 2^63 - 1: one more, twenty digits, empty text or any letter throws
    // ConvertError instead of wrapping.
    for (const std::u16string field : {u"", u"9223372036854775808", u"99999999999999999999", u"1a"})
        EXPECT_THROW(decimal_to_dotted(field), ConvertError) << u8(field);
}

TEST(ReplyBodyText, DecodesAndTrims) {
    // A leading byte-order mark and the whitespace around the text go, and each lone LF, lone CR
    // or CRLF inside becomes CRLF, as the fifth case shows.
    const std::pair<std::string, std::u16string> cases[] = {
        {"203.0.113.9", u"203.0.113.9"},
        {"203.0.113.9\r\n", u"203.0.113.9"},
        {"  203.0.113.9 \n\t", u"203.0.113.9"},
        {"\xEF\xBB\xBF"
         "203.0.113.9\n",
         u"203.0.113.9"},
        {"a\nb\rc\r\nd", u"a\r\nb\r\nc\r\nd"},
        {"\xE7\xBD\x91", u"网"},
        {"", u""},
    };
    for (const auto& [body, text] : cases) EXPECT_EQ(reply_body_text(body), text) << body;
}

TEST(HeaderField, FirstLineWithTheNameRightBeforeItsColon) {
    const std::vector<std::u16string> lines = {
        u"HTTP/1.0 200 OK", u"ERROR : 2", u"error:1", u"ERROR: 3", u"SESS:  a:b  ",
        u"IpAddr:\t17",     u"NETMASK",   u"SN:",     u" SN: 5",
    };
    // Names match in any case, but only when the colon follows at once: "ERROR : 2" is skipped,
    // the first match is "error:1", and "ERROR: 3" after it is never reached.
    EXPECT_EQ(header_field(lines, u"ERROR"), u"1");
    // Only the first colon splits, and the value loses its blanks and tabs at both ends.
    EXPECT_EQ(header_field(lines, u"SESS"), u"a:b");
    EXPECT_EQ(header_field(lines, u"IPADDR"), u"17");
    // A line without a colon, an empty value and a name after a leading blank all give the same
    // empty text as a missing name.
    EXPECT_EQ(header_field(lines, u"NETMASK"), u"");
    EXPECT_EQ(header_field(lines, u"SN"), u"");
    EXPECT_EQ(header_field(lines, u"MISSING"), u"");
    EXPECT_EQ(header_field({u"ERROR : 2"}, u"ERROR"), u"");
}

// The outcome of a whole reply, as the connect attempt sees it.
struct OutcomeCase {
    const char* name;
    std::vector<std::u16string> lines;
    std::u16string status_text;  // empty: valid reply
    std::u16string error_text;
};

// Exactly 32 characters in mixed case; the reply check wants this length after trimming and
// rejects 31 and 33.
const std::u16string sess32 = u"0123456789abcdef0123456789ABCDEF";
// The outcome texts are compared verbatim; a reply with no usable ERROR field gets two different
// strings for status and error.
const std::u16string server_status = u"服务器错误,请稍后重试...";
const std::u16string server_error = u"服务器错误,请稍后后重试...";
const std::u16string credentials = u"网络名或密码错误，请修改密码后再次尝试！";
const std::u16string conflict = u"ip地址冲突，请修改您的ip地址后再次尝试！";
const std::u16string unknown = u"未知错误,请稍后重新连接...";

// An accepted reply (ERROR 0) in which each case changes only the field it tests; SN defaults to
// 3355509251, which is 200.1.2.3.
std::vector<std::u16string> accepted_with(std::u16string sess, std::u16string ipaddr,
                                          std::u16string sn = u"3355509251",
                                          std::u16string netmask = u"255.255.0.0") {
    return {u"HTTP/1.0 200 OK",     u"ERROR: 0", u"SESS: " + sess, u"IPADDR: " + ipaddr,
            u"NETMASK: " + netmask, u"SN: " + sn};
}

TEST(RegistrationReply, OutcomeTable) {
    // ERROR is compared as text: "1" means bad credentials and "2" an address conflict. Anything
    // else, "01" included, is unknown, and a missing, empty or misspaced field gives the server
    // texts. SESS, IPADDR, SN and NETMASK are checked only under ERROR 0.
    const OutcomeCase cases[] = {
        {"no ERROR", {u"HTTP/1.0 200 OK"}, server_status, server_error},
        {"empty ERROR", {u"ERROR:   "}, server_status, server_error},
        {"ERROR with blank before colon", {u"ERROR : 0"}, server_status, server_error},
        {"1", {u"ERROR: 1"}, credentials, credentials},
        {"1 small letters, no blank", {u"error:1"}, credentials, credentials},
        {"2", {u"Error: 2 "}, conflict, conflict},
        {"3", {u"ERROR: 3"}, unknown, unknown},
        {"01 is not 1", {u"ERROR: 01"}, unknown, unknown},
        {"first ERROR counts", {u"ERROR: 2", u"ERROR: 1"}, conflict, conflict},
        {"valid", accepted_with(sess32, u"167772161"), u"", u""},
        {"SESS trimmed to 32", accepted_with(u"  " + sess32 + u"  ", u"1"), u"", u""},
        {"SESS 31", accepted_with(sess32.substr(1), u"1"), unknown, unknown},
        {"SESS 33", accepted_with(sess32 + u"x", u"1"), unknown, unknown},
        {"IPADDR with a dot", accepted_with(sess32, u"10.0.0.1"), unknown, unknown},
        {"SN with a dot", accepted_with(sess32, u"1", u"1.2.3.4"), unknown, unknown},
        {"IPADDR 2^32 + 1", accepted_with(sess32, u"4294967297"), u"", u""},
        // Empty fields pass the digit test; their conversion fails later.
        {"empty IPADDR and SN", accepted_with(sess32, u"", u""), u"", u""},
        // The mask is not tested as an address, only for a length no mask has.
        {"NETMASK of letters", accepted_with(sess32, u"1", u"1", u"abc"), u"", u""},
        {"NETMASK of 255 characters", accepted_with(sess32, u"1", u"1", std::u16string(255, u'5')),
         u"", u""},
        {"NETMASK of 256 characters", accepted_with(sess32, u"1", u"1", std::u16string(256, u'5')),
         unknown, unknown},
    };
    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RegistrationReply reply = read_registration_reply(c.lines);
        const auto texts = reply_outcome_texts(reply);
        // A valid reply counts as accepted and yields no texts; any other reply has valid false
        // and both texts.
        if (c.status_text.empty()) {
            EXPECT_TRUE(reply.accepted());
            EXPECT_TRUE(reply.valid);
            EXPECT_FALSE(texts.has_value());
        } else {
            EXPECT_FALSE(reply.valid);
            ASSERT_TRUE(texts.has_value());
            EXPECT_EQ(texts->status_text, c.status_text);
            EXPECT_EQ(texts->error_text, c.error_text);
        }
    }
}

TEST(RegistrationReply, ValuesOfAValidReply) {
    // Names need no blank after the colon and match in any case. IPADDR stays text with its
    // leading zero, while SN 4294967297 keeps its low 32 bits and reads 0.0.0.1.
    std::vector<std::u16string> lines = {u"ERROR:0", u"sess: " + sess32, u"IPADDR: 0167772161",
                                         u"NETMASK: not a mask", u"SN: 4294967297"};
    RegistrationReply reply = read_registration_reply(lines);
    EXPECT_EQ(reply.sess, sess32);
    EXPECT_EQ(reply.ipaddr, u"0167772161");
    EXPECT_EQ(reply_supernode_text(reply), u"0.0.0.1");
    EXPECT_EQ(reply_mask_text(reply), u"not a mask");

    // Index 3 is the NETMASK line; when it is empty, the mask text falls back to 255.255.255.0.
    lines[3] = u"NETMASK:";
    EXPECT_EQ(reply_mask_text(read_registration_reply(lines)), u"255.255.255.0");
}

TEST(RegistrationReply, FieldsOfARefusedReplyAreNotRead) {
    // SN is read whatever ERROR says, but SESS and IPADDR only under ERROR 0.
    const RegistrationReply reply = read_registration_reply(
        {u"ERROR: 1", u"SESS: " + sess32, u"IPADDR: 1", u"NETMASK: 1", u"SN: 7"});
    EXPECT_EQ(reply.sn, u"7");
    EXPECT_EQ(reply.sess, u"");
    EXPECT_EQ(reply.ipaddr, u"");
}

// Comes first among the headers of every request, as the byte-for-byte comparisons below require.
const std::string client_head_lines =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, video/x-asf,*/*\r\n";
const std::string agent_line = "User-Agent: Mozilla/4.0 (compatible; zendra client 1.0)\r\n";

TEST(PublicAddressRequest, RequestAndBodies) {
    FakeHttpServer server(R"({"/": {"body": "\ufeff 203.0.113.9 \r\n"}})");
    auto client = platform::make_http_client();
    EXPECT_EQ(request_public_address(*client, address_of(server)), 0xCB007109u);
    // A plain HTTP/1.0 GET of "/" with its headers in a fixed order: Accept, User-Agent, Host.
    EXPECT_EQ(server.requests().at(0), "GET / HTTP/1.0\r\n" + client_head_lines + agent_line +
                                           "Host: " + server.host_port() + "\r\n\r\n");

    server.set_replies(R"({"/": {"body": "<html>error page</html>"}})");
    // An HTML page gives 0, dotted text with letters throws ConvertError and a 500 status throws
    // HttpError, so the three failures stay apart.
    EXPECT_EQ(request_public_address(*client, address_of(server)), 0u);

    server.set_replies(R"({"/": {"body": "a.b.c.d"}})");
    EXPECT_THROW(request_public_address(*client, address_of(server)), ConvertError);

    server.set_replies(R"({"/": {"status": 500}})");
    EXPECT_THROW(request_public_address(*client, address_of(server)), platform::HttpError);
}

TEST(RegistrationRequest, OnTheWire) {
    struct Case {
        const char* name;
        std::uint32_t staticip;
        std::u16string mac;
        std::string target;
        std::string referer_line;
    };
    // The static address goes into the query in decimal only when it isn't 0. The MAC is trimmed
    // and sent as Referer only at exactly 17 characters, so 16 and 18 drop it.
    const Case cases[] = {
        {"no static address, no MAC", 0, u"", "/dhcp.php?hostname=BOX-7", ""},
        {"static address, MAC trimmed", 3232235777u, u" 0A:1B:2C:3D:4E:5F\t",
         "/dhcp.php?hostname=BOX-7&staticip=3232235777", "Referer: 0A:1B:2C:3D:4E:5F\r\n"},
        {"MAC of 16 characters", 0, u"0A:1B:2C:3D:4E:5", "/dhcp.php?hostname=BOX-7", ""},
        {"MAC of 18 characters", 0, u"0A:1B:2C:3D:4E:5F0", "/dhcp.php?hostname=BOX-7", ""},
    };
    // Every request gets a reply whose only header is ERROR: 1, so the returned lines are the
    // status line and that header.
    FakeHttpServer server(R"({"/dhcp.php": {"headers": ["ERROR: 1"]}})");
    auto client = platform::make_http_client();
    // passwd holds a digest, not a password; the request hashes it again.
    const std::u16string digest = network_password_digest(u"games", u"pw");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegistrationInput input;
        input.net_name = u"游戏games";
        input.passwd = digest;
        input.public_address = 0xC8010203;  // 200.1.2.3: ten digits, no minus sign
        input.staticip = c.staticip;
        input.mac = c.mac;
        input.hostname = u"BOX-7";
        const auto lines = request_registration(*client, address_of(server), input);
        EXPECT_EQ(lines, (std::vector<std::u16string>{u"HTTP/1.0 200 OK", u"ERROR: 1"}));

        // In the system's ANSI code page (UTF-8 on Linux), as the client sends them.
        const std::string credentials =
            testing::base64(platform::to_ansi(u"游戏games:" + md5_hex(u"3355509251" + digest)));
        // Referer, when sent, sits between Accept and User-Agent, and Authorization follows Host.
        // The credentials hash the public address as unsigned decimal text, 3355509251 here,
        // followed by the stored digest.
        EXPECT_EQ(head_of(server.requests().back()),
                  "GET " + c.target + " HTTP/1.0\r\n" + client_head_lines + c.referer_line +
                      agent_line + "Host: " + server.host_port() + "\r\n" +
                      "Authorization: Basic " + credentials + "\r\n\r\n");
    }
}

TEST(RegistrationRequest, RepliesAndFailures) {
    FakeHttpServer server("{}");
    auto client = platform::make_http_client();
    RegistrationInput input;
    input.net_name = u"n";
    input.passwd = u"d";
    input.hostname = u"H";
    const auto outcome = [&] {
        return reply_outcome_texts(
            read_registration_reply(request_registration(*client, address_of(server), input)));
    };

    // A challenge is read like any reply.
    server.set_replies(
        R"({"*": {"status": 401, "headers": ["error:1", "WWW-Authenticate: Basic"]}})");
    // A 401 or 407 reply is read like a 200 one, so error:1 gives the credentials text and no
    // ERROR gives the server texts; 404 throws HttpError.
    EXPECT_EQ(outcome()->status_text, credentials);
    server.set_replies(R"({"*": {"status": 407}})");
    EXPECT_EQ(outcome()->error_text, server_error);

    server.set_replies(R"({"*": {"status": 404}})");
    EXPECT_THROW(outcome(), platform::HttpError);

    // Six relocations: the sixth response is the reply, ERROR lines and all.
    std::string chain = "{";
    for (int i = 0; i < 7; ++i)
        chain += "\"/r" + std::to_string(i) +
                 "\": {\"status\": 302, \"headers\": [\"ERROR: " + std::to_string(i) +
                 "\", \"Location: /r" + std::to_string(i + 1) + "\"]},";
    chain += R"("/dhcp.php": {"status": 302, "headers": ["Location: /r1"]}})";
    server.set_replies(chain);
    const auto lines = request_registration(*client, address_of(server), input);
    // Only the last response's lines come back, so ERROR is 5 and its Location to /r6 is kept; /r0
    // and /r6 are never requested.
    EXPECT_EQ(header_field(lines, u"ERROR"), u"5");
    EXPECT_EQ(header_field(lines, u"Location"), u"/r6");
}

}  // namespace
}  // namespace zendra
