// The network creation request the tool sends to the registration server, and the reading
// of the server's creation reply.
//
// The request is one HTTP POST of multipart form data. Its body is built here byte for
// byte, because the server side parses it with its own reader: each field is a part with
// three header lines and a quoted-printable value, the boundary carries the local time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/hosts.h"
#include "platform/http_client.h"
#include "platform/local_time.h"
#include "tool/random_generator.h"

namespace zendra {

// Eight hyphens and the local time as "mmddyyhhnnsszzz": 23 characters.
std::string form_boundary(const platform::DateTimeParts& now);

// The Content-Type header value of a body built with `boundary`.
std::string form_content_type(std::string_view boundary);

// Every UTF-16 code unit below 256 becomes the byte of that value, any other one "?".
// The server reads the values as single-byte text, so Chinese arrives as question marks.
std::string latin1_or_question(std::u16string_view text);

// Quoted-printable text of `bytes`, always ended by CR LF (an empty value is CR LF alone).
// "=" and a full stop at the start of an output line are escaped (a line holding "." alone
// would end a mail-style transfer), so is a blank or tab that is the last byte; other
// printable bytes stay. Once the characters written on an output line reach 70, a soft
// break "=" CR LF follows.
std::string quoted_printable(std::string_view bytes);

struct FormField {
    std::string name;
    std::u16string value;
};

// The whole multipart body: one part per field in the given order, then the closing
// delimiter "--" boundary "--" CR LF.
std::string form_body(std::string_view boundary, const std::vector<FormField>& fields);

// What the user typed, each text as typed, and the key field.
struct CreationForm {
    std::u16string netname;
    std::u16string passwd;
    std::u16string email;
    std::u16string mngpasswd;
    std::u16string ip;
    std::u16string netmask;
    std::u16string authkey;
};

// The seven form fields of the creation request, in the order the server expects.
std::vector<FormField> creation_fields(const CreationForm& form);

// The window's HTTP request for the creation: POST "/Mkgroup.php?from=client" in HTTP/1.0 to
// `server`, the header lines in the order the server's side has always seen them, up to
// 15 relocations that keep the POST, only a final 2xx status as success. A request may
// not hold the tool forever: 30 s to connect, 60 s without a byte moving.
platform::HttpRequest creation_http_request(const ServerAddress& server, std::string_view boundary,
                                            std::string body, std::u16string_view user_agent);

// Sends the creation request for `form` through `http` (the window's component, which
// keeps the cookies of the run) and returns the reply's items. The user agent is the
// browser's followed by ";". Throws platform::HttpError when the exchange fails.
std::vector<std::u16string> send_creation_request(platform::HttpClient& http,
                                                  const CreationForm& form,
                                                  const platform::DateTimeParts& now,
                                                  std::u16string_view browser_agent,
                                                  const ServerAddress& server);

// `count` characters drawn from the chosen classes (capital letters, small letters,
// digits, in this order in the alphabet), the generator reseeded before every character.
// No class chosen gives the empty text.
std::u16string random_text(bool capitals, bool smalls, bool digits, std::uint8_t count,
                           RandomGenerator& generator);

// The items of a creation reply body: UTF-8 (a byte-order mark skipped), line breaks
// made CR LF, trimmed, then split at "|" and at blanks and control characters, with double
// quotes grouping an item.
std::vector<std::u16string> creation_reply_items(std::string_view body);

}  // namespace zendra
