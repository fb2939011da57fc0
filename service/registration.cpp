/*
 * Sends the connect attempt's two requests through a platform::HttpClient and reads what comes
 * back. request_public_address fetches the echo server's root page and turns its body into a
 * 32-bit address. request_registration needs that address first, because the Basic password is
 * registration_password of it and the network digest. It returns the reply's header lines as
 * UTF-16. read_registration_reply then picks the fields out with header_field.
 * reply_outcome_texts, reply_supernode_text and reply_mask_text turn the result into the texts the
 * attempt keeps.
 */
#include "service/registration.h"

#include "common/convert.h"
#include "common/digest.h"
#include "common/ipmask.h"
#include "common/text.h"
#include "platform/ansi_code_page.h"
#include "platform/computer_name.h"

namespace zendra {
namespace {

using platform::HttpHeader;

// reply_outcome_texts hands back these texts as status and error text: the first pair for an empty
// ERROR, and one text for both in each other case.
constexpr char16_t server_error_status[] = u"服务器错误,请稍后重试...";
constexpr char16_t server_error_error[] = u"服务器错误,请稍后后重试...";
constexpr char16_t bad_credentials[] = u"网络名或密码错误，请修改密码后再次尝试！";
constexpr char16_t address_conflict[] = u"ip地址冲突，请修改您的ip地址后再次尝试！";
constexpr char16_t unknown_error[] = u"未知错误,请稍后重新连接...";
// reply_mask_text returns this when the reply's NETMASK is empty.
constexpr char16_t default_mask[] = u"255.255.255.0";

std::string server_url(const ServerAddress& server, std::string_view target) {
    // Appended piece by piece: GCC 12 at -O3 takes "literal" + std::string for an
    // overlapping copy (-Wrestrict) and the release build fails.
    std::string url = "http://";
    url += server.host;
    if (server.port != http_port) {
        url += ':';
        url += std::to_string(server.port);
    }
    url += target;
    return url;
}

// The header lines `HttpCli1` sends with every request, in its order.
std::vector<HttpHeader> client_headers(const std::u16string& referer, bool authorization) {
    // Accept comes first and Referer only when one is given. Host and Authorization are added by
    // kind, not as written text, and Authorization is left off for the echo request.
    std::vector<HttpHeader> headers = {HttpHeader::of(std::string("Accept: ") + http_accept)};
    if (!referer.empty())
        headers.push_back(HttpHeader::of("Referer: " + platform::to_ansi(referer)));
    headers.push_back(HttpHeader::of(std::string("User-Agent: ") + http_agent));
    headers.push_back(HttpHeader::of(HttpHeader::Kind::host));
    if (authorization) headers.push_back(HttpHeader::of(HttpHeader::Kind::authorization));
    return headers;
}

// Every request of both exchanges is HTTP/1.0, follows up to 5 redirects and asks for a 30-second
// inactivity time-out; the tests check that the service asked for 30 s.
platform::HttpRequest client_request(std::string url, std::vector<HttpHeader> headers) {
    platform::HttpRequest request;
    request.url = std::move(url);
    request.http10 = true;
    request.headers = std::move(headers);
    request.max_redirects = 5;
    request.status_rule = platform::StatusRule::below_400_and_auth;
    request.inactivity_timeout = std::chrono::seconds(30);
    request.process_events = true;
    return request;
}

// Decimal text of the full unsigned value: 177603427 gives "177603427".
std::u16string unsigned_decimal(std::uint32_t value) { return to_u16(value); }

}  // namespace

std::u16string computer_name() { return platform::computer_name(); }

// An empty IPADDR or SN passes this check, so read_registration_reply can call such a reply valid;
// the later conversion then raises.
bool is_digits(std::u16string_view text) {
    for (const char16_t c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

std::u16string decimal_to_dotted(std::u16string_view field) {
    const std::int64_t value = str_to_int64(field);
    return int_to_ip(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// The byte-order mark is removed before decoding. Then a lone CR, a lone LF and a CR LF pair each
// become one CR LF, so "a\nb\r\nc" turns into "a\r\nb\r\nc".
std::u16string reply_body_text(std::string_view body) {
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    const std::u16string decoded = utf8_to_utf16(body);
    std::u16string text;
    text.reserve(decoded.size());
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const char16_t c = decoded[i];
        if (c == u'\r' || c == u'\n') {
            text += u"\r\n";
            // Skips the LF of a CR LF pair so that the pair is not written out twice.
            if (c == u'\r' && i + 1 < decoded.size() && decoded[i + 1] == u'\n') ++i;
        } else {
            text += c;
        }
    }
    return trim(text);
}

std::uint32_t request_public_address(platform::HttpClient& client, const ServerAddress& echo) {
    const platform::HttpResponse response =
        client.send(client_request(server_url(echo, "/"), client_headers(u"", false)));
    return ip_to_int(reply_body_text(response.body));
}

std::vector<std::u16string> request_registration(platform::HttpClient& client,
                                                 const ServerAddress& server,
                                                 const RegistrationInput& input) {
    // staticip goes along only when it is nonzero, as unsigned decimal.
    std::u16string target = u"/dhcp.php?hostname=" + input.hostname;
    if (input.staticip != 0) target += u"&staticip=" + unsigned_decimal(input.staticip);

    // Only a MAC address written out in full goes along as the Referer.
    std::u16string referer = trim(input.mac);
    // 17 is the length of six two-digit pairs joined by five colons, for example
    // "00:1A:2B:3C:4D:5E". Any other length, after trimming, sends no Referer.
    if (referer.size() != 17) referer.clear();

    platform::HttpRequest request = client_request(server_url(server, platform::to_ansi(target)),
                                                   client_headers(referer, true));
    request.user_name = input.net_name;
    // The password depends on the public address, so request_public_address must have run first.
    request.password = registration_password(input.public_address, input.passwd);

    // A failed send raises platform::HttpError from here. Otherwise every header line of the final
    // response is converted from the ANSI code page.
    const platform::HttpResponse response = client.send(request);
    std::vector<std::u16string> lines;
    lines.reserve(response.header_lines.size());
    for (const std::string& line : response.header_lines)
        lines.push_back(platform::from_ansi(line));
    return lines;
}

// The name is compared in lower case and the first match wins, so "error:2" answers a request for
// "ERROR" with "2". A line without a colon, such as the status line, is skipped.
std::u16string header_field(const std::vector<std::u16string>& lines, std::u16string_view name) {
    const std::u16string wanted = lower_ascii(name);
    for (const std::u16string& line : lines) {
        const auto colon = line.find(u':');
        if (colon == std::u16string::npos) continue;
        if (lower_ascii(std::u16string_view(line).substr(0, colon)) == wanted)
            return trim(std::u16string_view(line).substr(colon + 1));
    }
    return {};
}

// ERROR and SN are always read. The other three fields are read only for an accepted reply, so for
// any other reply they stay empty and valid stays false.
RegistrationReply read_registration_reply(const std::vector<std::u16string>& header_lines) {
    RegistrationReply reply;
    reply.error = header_field(header_lines, u"ERROR");
    reply.sn = header_field(header_lines, u"SN");
    // Returning here leaves ipaddr, sess and netmask empty and valid false for any ERROR other
    // than "0".
    if (!reply.accepted()) return reply;
    reply.ipaddr = header_field(header_lines, u"IPADDR");
    reply.sess = header_field(header_lines, u"SESS");
    reply.netmask = header_field(header_lines, u"NETMASK");
    reply.valid = is_digits(reply.ipaddr) && is_digits(reply.sn) && reply.sess.size() == 32 &&
                  reply.netmask.size() <= max_netmask_length;
    return reply;
}

// The order of the checks decides the case. An empty ERROR, then "1", then "2" each get their own
// texts. An accepted and valid reply gets nothing. Everything else, "3" or an accepted but invalid
// reply, gets the unknown-error texts.
std::optional<OutcomeTexts> reply_outcome_texts(const RegistrationReply& reply) {
    if (reply.error.empty()) return OutcomeTexts{server_error_status, server_error_error};
    if (reply.error == u"1") return OutcomeTexts{bad_credentials, bad_credentials};
    if (reply.error == u"2") return OutcomeTexts{address_conflict, address_conflict};
    if (reply.accepted() && reply.valid) return std::nullopt;
    return OutcomeTexts{unknown_error, unknown_error};
}

std::u16string reply_supernode_text(const RegistrationReply& reply) {
    return decimal_to_dotted(reply.sn);
}

// An empty NETMASK becomes the class C mask; any other text is returned as it came.
std::u16string reply_mask_text(const RegistrationReply& reply) {
    return reply.netmask.empty() ? std::u16string(default_mask) : reply.netmask;
}

}  // namespace zendra
