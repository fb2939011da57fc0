/*
 * Resolves where the HTTP and keep-alive servers are. http_server asks the given Environment
 * function for a variable and falls back to a compiled-in host on port 80 when it is unset or
 * empty. Otherwise it parses "host" or "host:port" and throws when that fails. Nothing is cached,
 * so a changed variable counts from the next call.
 */
#include "common/hosts.h"

#include <cstdlib>

#include "common/errors.h"
#include "common/text.h"

namespace zendra {
namespace {

std::optional<std::uint16_t> parse_port(std::string_view text) {
    // At most five characters keeps the sum below 100000, so it cannot overflow; "00080" is taken
    // as 80, while 0 and 65536 to 99999 are rejected below.
    if (text.empty() || text.size() > 5) return std::nullopt;
    std::uint32_t port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (port == 0 || port > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

ServerAddress http_server(const Environment& environment, const char* variable,
                          std::string_view default_host) {
    const std::optional<std::string> value = environment(variable);
    if (!value || value->empty()) return {std::string(default_host), http_port};
    if (std::optional<ServerAddress> server = parse_server_setting(*value, http_port))
        return *server;
    throw Exception(
        utf8_to_utf16(std::string(variable) + ": not a host or host:port: \"" + *value + "\""));
}

}  // namespace

std::optional<ServerAddress> parse_server_setting(std::string_view setting,
                                                  std::uint16_t default_port) {
    // Splits at the first colon: "a:b:80" fails since "b:80" is no port, ":80" fails for its empty
    // host and "host:" for its empty port.
    const std::size_t colon = setting.find(':');
    const std::string_view host = setting.substr(0, colon);
    if (host.empty()) return std::nullopt;
    if (colon == std::string_view::npos) return ServerAddress{std::string(host), default_port};
    std::optional<std::uint16_t> port = parse_port(setting.substr(colon + 1));
    if (!port) return std::nullopt;
    return ServerAddress{std::string(host), *port};
}

std::optional<std::string> process_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

ServerAddress echo_server(const Environment& environment) {
    return http_server(environment, "ZENDRA_ECHO_SERVER", default_echo_host);
}

ServerAddress registration_server(const Environment& environment) {
    return http_server(environment, "ZENDRA_REGISTRATION_SERVER", default_registration_host);
}

ServerAddress keepalive_server(const Environment& environment) {
    // Takes only the host: a port in ZENDRA_REGISTRATION_SERVER is dropped for keep-alives, while
    // a malformed value still throws here.
    return {registration_server(environment).host, keepalive_port};
}

std::u16string download_page_url() {
    // The download host has no environment override.
    return u"http://" + utf8_to_utf16(download_host) + u"/dl.php";
}

}  // namespace zendra
