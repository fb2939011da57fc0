// The connect attempt's two HTTP exchanges: the public address from the echo server, and
// the registration at the registration server, whose reply header fields give the
// session, the virtual address and mask and the supernode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/hosts.h"
#include "platform/http_client.h"

namespace zendra {

// What `HttpCli1` tells the servers about itself.
inline constexpr char http_agent[] = "Mozilla/4.0 (compatible; zendra client 1.0)";
inline constexpr char http_accept[] =
    "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, video/x-asf,*/*";

// The computer's NetBIOS name; empty when the system cannot say.
std::u16string computer_name();

// True when every code unit is one of "0" to "9"; true for the empty text.
bool is_digits(std::u16string_view text);

// A decimal field (leading zeros allowed) as dotted text of its low 32 bits: 16909060
// gives "1.2.3.4", 4294967297 gives "0.0.0.1". The empty text and values of 2^63 and above
// raise ConvertError.
std::u16string decimal_to_dotted(std::u16string_view field);

// The body of a reply as text: UTF-8 with a leading byte-order mark skipped, every line
// break as CR LF, code units 0 to 32 trimmed at both ends.
std::u16string reply_body_text(std::string_view body);

// The computer's public IPv4 address in the 32-bit form, from the echo server's root page;
// 0 when the body does not cut into four items. Raises platform::HttpError when the
// request fails and ConvertError for four items that are not all integers.
std::uint32_t request_public_address(platform::HttpClient& client, const ServerAddress& echo);

struct RegistrationInput {
    std::u16string net_name;  // `current_net`
    std::u16string passwd;    // the network password digest
    std::uint32_t public_address = 0;
    std::uint32_t staticip = 0;  // 0: none
    std::u16string mac;          // the stored `mac` text, as stored
    std::u16string hostname;     // `computer_name()`
};

// The GET of "/dhcp.php" with Basic authorization of the network name and the registration
// password. Returns the header lines of the final response, status line first. Raises
// platform::HttpError when the request fails.
std::vector<std::u16string> request_registration(platform::HttpClient& client,
                                                 const ServerAddress& server,
                                                 const RegistrationInput& input);

// The value of a field among header lines: from the first line whose text before its first
// colon equals `name` in any letter case, everything after that colon, trimmed. Empty when
// no line has it.
std::u16string header_field(const std::vector<std::u16string>& lines, std::u16string_view name);

// The registration reply's fields, trimmed.
struct RegistrationReply {
    std::u16string error;
    std::u16string sn;
    // Read only when ERROR is "0".
    std::u16string ipaddr;
    std::u16string sess;
    std::u16string netmask;
    // ERROR is "0", IPADDR and SN are digits only, SESS has 32 characters and NETMASK at
    // most `max_netmask_length`.
    bool valid = false;

    bool accepted() const { return error == u"0"; }
};

// A mask is dotted text of at most 15 characters. The server's mask text is otherwise taken
// as it comes (it goes to the edge unchanged), but one longer than this is no mask: such a
// reply is not valid, so that the text never reaches the status report or the edge's
// command line.
inline constexpr std::size_t max_netmask_length = 255;

RegistrationReply read_registration_reply(const std::vector<std::u16string>& header_lines);

struct OutcomeTexts {
    std::u16string status_text;
    std::u16string error_text;
};

// The texts a reply leaves in `status_text` and `error_text`: by its ERROR value, or the
// unknown-error texts for an accepted reply that is not valid. Nothing for a valid reply.
std::optional<OutcomeTexts> reply_outcome_texts(const RegistrationReply& reply);

// For a valid reply: the supernode as dotted text (raises ConvertError as
// decimal_to_dotted does), and the mask text, "255.255.255.0" when the reply has none.
std::u16string reply_supernode_text(const RegistrationReply& reply);
std::u16string reply_mask_text(const RegistrationReply& reply);

}  // namespace zendra
