// The servers the two programs talk to, kept in one place. The echo server answers the
// public-address request; the registration server takes the service's registration
// request and keep-alive datagrams and the tool's network creation request. Each can be
// pointed elsewhere (a test server, a mirror) through the environment:
//   ZENDRA_ECHO_SERVER          "host" or "host:port"
//   ZENDRA_REGISTRATION_SERVER  "host" or "host:port"
// An unset or empty variable means the compiled-in host on port 80.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zendra {

struct ServerAddress {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const ServerAddress&) const = default;
};

inline constexpr std::uint16_t http_port = 80;
// The registration server takes keep-alive datagrams on this UDP port.
inline constexpr std::uint16_t keepalive_port = 1889;

inline constexpr std::string_view default_echo_host = "ip.zendra.net";
inline constexpr std::string_view default_registration_host = "reg.zendra.net";
inline constexpr std::string_view download_host = "www.zendra.net";

// Value of an environment variable, or nothing when it is unset.
using Environment = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> process_environment(const char* name);

// HTTP servers, with overrides from the environment read at every call. A malformed
// override (empty host, port not a number from 1 to 65535) throws Exception naming the
// variable, rather than quietly reaching the real servers.
ServerAddress echo_server(const Environment& environment = process_environment);
ServerAddress registration_server(const Environment& environment = process_environment);

// Where keep-alive datagrams go: the registration host, UDP port 1889.
ServerAddress keepalive_server(const Environment& environment = process_environment);

// The product's download page, as written into the invitation text.
std::u16string download_page_url();

// "host" or "host:port" with `default_port` for the first form; nothing when malformed.
std::optional<ServerAddress> parse_server_setting(std::string_view setting,
                                                  std::uint16_t default_port);

}  // namespace zendra
